#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>

#include "ui/console_backend.h"

// The display of the tests: keys come from a script and the cells are read back from the
// console's grid. When the script runs dry every read gets Esc, so no modal loop can hang.
class HeadlessBackend : public ConsoleBackend {
  public:
    HeadlessBackend(int width = 80, int height = 25) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void present(const CellGrid& grid, ScreenCursor cursor) override;
    int waitKey() override;
    bool keyWaiting() override { return !keys_.empty(); }
    bool unicodeKeys() const override { return unicodeKeys_; }
    void setUnicodeKeys(bool on) { unicodeKeys_ = on; }
    void suspend() override { ++suspends_; }
    void resume() override { ++resumes_; }

    void pushKeys(std::initializer_list<int> keys);
    void pushText(const char* text);
    // Each character of UTF-8 text as a UTF-8 terminal's decoder gives it.
    void pushUtf8(const char* text);
    int pendingKeys() const { return int(keys_.size()); }
    // Reads done after the script ran out.
    int overruns() const { return overruns_; }
    int presents() const { return presents_; }
    ScreenCursor lastCursor() const { return cursor_; }
    int suspends() const { return suspends_; }
    int resumes() const { return resumes_; }

  private:
    int width_, height_;
    std::deque<int> keys_;
    int overruns_ = 0;
    bool unicodeKeys_ = false;
    int presents_ = 0;
    int suspends_ = 0;
    int resumes_ = 0;
    ScreenCursor cursor_;
};

// Reading cells back. The PC byte whose glyph the cell shows, as the 8-bit screens wrote it
// ('?' for a character no PC byte shows, and for the right half of a wide one).
uint8_t cellByte(const Cell& cell);
// Columns [from, to) of a row as PC bytes, or as UTF-8 with each wide character once.
std::string rowBytes(const CellGrid& grid, int row, int from = 0, int to = -1);
std::string rowUtf8(const CellGrid& grid, int row, int from = 0, int to = -1);
