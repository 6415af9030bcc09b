#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/window.h"

// Shows a plain text file a screenful at a time without reading it into memory: it keeps the
// offset of the top line and finds earlier lines by reading backwards in blocks.
class FileViewer : public Window {
  public:
    FileViewer(Viewport& parent, int x, int y, int width, int height);
    ~FileViewer() override;

    bool open(const char* fileName);
    // Until Esc; every other key goes to handleKey.
    void run();
    virtual void handleKey(int key);
    void draw();

    long top() const { return top_; }
    long end() const { return end_; }
    int columnOffset() const { return columnOffset_; }

  private:
    void forward(int lines);
    int back(int lines);
    // One line from the current file position into line_ (at most 511 bytes); false at end.
    bool readChunk(bool& complete);

    std::FILE* file_ = nullptr;
    long size_ = 0;
    long top_ = 0;
    long end_ = 0;
    int columnOffset_ = 0;
    char line_[512];
    uint16_t lineStarts_[512];
};

// The help viewers over the whole screen; a file found in none of the help directories shows
// nothing.
void showNewsHelp();
void showMailHelp();
// Where kelp.hlp and mail.hlp are looked for, in order; the first that holds the file wins.
void setHelpDirectories(std::vector<std::string> directories);
