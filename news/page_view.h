#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "news/page_layout.h"

// Where a page is drawn: cells counted from 0 inside the pager's area.
class PageCanvas {
  public:
    virtual ~PageCanvas() = default;
    virtual void write(int column, int row, const uint8_t* chars, const uint8_t* attrs,
                       int count) = 0;
    // UTF-8 text taking `cells` cells; attrs holds one attribute per cell.
    virtual void writeUtf8(int column, int row, std::string_view text, const uint8_t* attrs,
                           int cells) = 0;
    virtual void clearFrom(int column, int row, uint8_t attr) = 0; // to the end of the row
    virtual void placeCursor(int column, int row) = 0;
};

// Told when a drawn page shows the end of the text; writes the status text for it.
class PageEnd {
  public:
    virtual ~PageEnd() = default;
    virtual std::string endReached() = 0;
};

// Page-by-page display of one message over its layout: text rows above one status row.
class PageView {
  public:
    PageView(PageCanvas& canvas, int width, int height);

    void load(std::FILE* file, int64_t start, uint32_t length, int rowsLeft);
    void close() { layout.close(); }
    bool isLoaded() const { return layout.isLoaded(); }

    void firstPage();
    void redraw();
    void lineUp();
    void lineDown();
    void pageUp();
    void pageDown();
    // Makes a known screen line the page's top line (the in-article search uses it).
    void setTop(int line);

    int pageStep() const; // rows a page moves: at least one
    int top() const { return top_; }
    int maxLine() const { return max_; }
    bool atEnd() const { return atEnd_; }
    int textRows() const { return textRows_; }
    int rowsLeft() const { return rowsLeft_; }
    int width() const { return width_; }
    uint8_t moreColour = 0x20;
    int contextLines = 0;
    PageEnd* endHandler = nullptr;
    PageLayout layout;

  private:
    PageCanvas& canvas_;
    int width_;
    int height_;
    int textRows_;
    int top_ = 0;
    int max_ = 0;
    int rowsLeft_ = 0;
    bool atEnd_ = false;
};

// The share of the text above the next unshown line, in whole percent.
int percentShown(int64_t start, int64_t next, uint32_t length);
