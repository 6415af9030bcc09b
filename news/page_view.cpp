/*
 * Turns a top line number into a drawn page: redraw lays out rows from top_, sends them to the
 * canvas and writes a status on the row after the last one. The movement methods change top_ and
 * redraw; their limits use atEnd_ and max_ as the last drawing left them. load keeps the old
 * position, so firstPage has to follow it.
 */
#include "news/page_view.h"

#include <cstdio>

namespace {

class DrawSink : public LineSink {
  public:
    DrawSink(PageCanvas& canvas, int top) : canvas_(canvas), top_(top) {}
    bool take(const ScreenLine& line) override {
        int row = line.index - top_;
        if (line.kind == TextKind::Utf8)
            canvas_.writeUtf8(0, row, line.text, line.attrs, line.used);
        else
            canvas_.write(0, row, line.chars, line.attrs, line.used);
        if (line.clearRest) canvas_.clearFrom(line.used, row, line.clearAttr);
        return true;
    }

  private:
    PageCanvas& canvas_;
    int top_;
};

} // namespace

int percentShown(int64_t start, int64_t next, uint32_t length) {
    // Besides the division by zero, this keeps next - start from wrapping when cast to unsigned.
    // Start 1000, next 3500 and length 10000 give 25.
    if (length == 0 || next <= start) return 0;
    // 64 bits: an article beyond 42 MB would overflow the product in 32.
    return int((uint64_t(next - start) * 100) / length);
}

PageView::PageView(PageCanvas& canvas, int width, int height)
    : canvas_(canvas), width_(width), height_(height), textRows_(height > 1 ? height - 1 : 1) {}

void PageView::load(std::FILE* file, int64_t start, uint32_t length, int rowsLeft) {
    layout.load(file, start, length, width_);
    rowsLeft_ = rowsLeft;
}

int PageView::pageStep() const {
    int step = textRows_ - contextLines;
    return step < 1 ? 1 : step;
}

void PageView::firstPage() {
    if (!isLoaded()) return;
    max_ = 0;
    top_ = 0;
    atEnd_ = false;
    layout.restart();
    redraw();
}

void PageView::redraw() {
    if (!isLoaded()) return;
    DrawSink sink(canvas_, top_);
    PageLayout::Result result = layout.layOut(top_, textRows_, sink);
    atEnd_ = result.atEnd;
    int line = result.next;
    // max_ only grows here, so after paging back it still holds the furthest line reached.
    if (line > max_) max_ = line;
    int row = line - top_;
    std::string status;
    if (atEnd_ && line == max_) {
        status = endHandler ? endHandler->endReached() : std::string("--End of article--");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "--More--(%02d%%)",
                      percentShown(layout.start(), layout.lineOffset(line), layout.length()));
        status = text;
    }
    if (int(status.size()) > width_) status.resize(size_t(width_));
    uint8_t chars[ScreenLine::maxWidth];
    uint8_t attrs[ScreenLine::maxWidth];
    for (size_t i = 0; i < status.size(); ++i) {
        chars[i] = uint8_t(status[i]);
        attrs[i] = moreColour;
    }
    int n = int(status.size());
    canvas_.write(0, row, chars, attrs, n);
    canvas_.clearFrom(n, row, layout.style.bodyColour);
    // A short last page leaves rows below the status, which would otherwise keep the previous
    // page's text.
    for (int r = row + 1; r < height_; ++r)
        canvas_.clearFrom(0, r, layout.style.bodyColour);
    canvas_.placeCursor(n, row);
}

void PageView::lineUp() {
    if (!isLoaded() || top_ == 0) return;
    --top_;
    redraw();
}

void PageView::lineDown() {
    if (!isLoaded() || (atEnd_ && top_ + textRows_ >= max_)) return;
    ++top_;
    redraw();
}

void PageView::pageUp() {
    if (!isLoaded()) return;
    int step = pageStep();
    top_ = top_ > step ? top_ - step : 0;
    redraw();
}

void PageView::pageDown() {
    if (!isLoaded()) return;
    int step = pageStep();
    if (!(atEnd_ && top_ + step >= max_)) top_ += step;
    redraw();
}

void PageView::setTop(int line) {
    // Refuses -1, the search's value for no match, as well as lines the layout does not know yet.
    if (!isLoaded() || line < 0 || line >= layout.knownLines()) return;
    top_ = line;
    redraw();
}
