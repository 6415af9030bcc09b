/*
 * Places framed or plain windows inside a parent area and shows and hides them. The bounds cover
 * the inside only; the frame lies one cell outside them and is drawn through theScreen, since the
 * window's own writes cannot reach it. show saves the cells beneath if asked, draws the frame and
 * clears the inside, and hide puts the saved cells back. Overlapping windows that save must
 * therefore be hidden in reverse order.
 */
#include "ui/window.h"

#include <algorithm>
#include <cstdio>

namespace {
struct Placement {
    int left, top, right, bottom;
};

// Moves the rectangle (grown by the frame) inside the parent, then cuts what still sticks out.
Placement place(const Viewport& parent, int x, int y, int width, int height, bool framed) {
    // -1 centres: a width of 40 in columns 0 to 79 starts at 20. Other values are offsets from the
    // parent's corner.
    if (x == -1) x = (parent.right() - parent.left() - width + 1) / 2;
    if (y == -1) y = (parent.bottom() - parent.top() - height + 1) / 2;
    Placement p{parent.left() + x, parent.top() + y, 0, 0};
    p.right = p.left + width - 1;
    p.bottom = p.top + height - 1;
    int f = framed ? 1 : 0;
    auto fit = [f](int& low, int& high, int parentLow, int parentHigh) {
        if (high + f > parentHigh) {
            int over = high + f - parentHigh;
            low -= over;
            high -= over;
        }
        if (low - f < parentLow) {
            int over = parentLow - (low - f);
            low += over;
            high += over;
        }
        // Reached when the window is larger than the parent: 100 framed columns at 0 in an
        // 80-column parent become 1 to 100, then 1 to 78.
        if (high + f > parentHigh) high = parentHigh - f;
    };
    fit(p.left, p.right, parent.left(), parent.right());
    fit(p.top, p.bottom, parent.top(), parent.bottom());
    return p;
}
} // namespace

Window::Window(Viewport& parent, int x, int y, int width, int height, const char* frame)
    : parent_(parent), frame_(frame) {
    Placement p = place(parent, x, y, width, height, frame != nullptr);
    setBounds(p.left, p.top, p.right, p.bottom);
    setPalette(parent.palette());
    // Preset rather than set, so that creating a window does not make it current.
    presetAttribute((*palette())[WINDOW_TEXT]);
}

Window::~Window() {
    Window::hide();
}

void Window::setFlag(int mask, bool on) {
    if (on)
        flags_ |= mask;
    else
        flags_ &= ~mask;
}

void Window::setTitle(const char* title) {
    hasTitle_ = title != nullptr;
    title_.assign(title ? title : "");
    // One byte takes one cell, so this keeps the title off the right corner. A title already on
    // screen is not redrawn here.
    if (int(title_.size()) > width()) title_.resize(size_t(std::max(width(), 0)));
}

void Window::show() {
    if (isShown()) return;
    int f = frame_ ? 1 : 0;
    // Must come before drawFrame, or the frame itself would be saved.
    if (flags_ & SAVE_UNDER)
        saved_ = saveRectangle(left() - f, top() - f, right() + f, bottom() + f);
    if (frame_) drawFrame();
    clear();
    flags_ |= SHOWN;
}

void Window::hide() {
    if (!isShown()) return;
    if (flags_ & SAVE_UNDER) {
        int f = frame_ ? 1 : 0;
        restoreRectangle(left() - f, top() - f, right() + f, bottom() + f, saved_);
        saved_.clear();
        saved_.shrink_to_fit();
    }
    flags_ &= ~SHOWN;
}

void Window::drawFrame() {
    Viewport& screen = theScreen;
    screen.setTextAttribute((*palette())[borderRole_]);
    int inside = width();
    // Each line is written whole, so the screen's wrap never splits it.
    screen.goTo(left(), top());
    screen.writeChar(frame_[4]);
    screen.writeChar(frame_[0], inside);
    screen.writeChar(frame_[5]);
    for (int row = top(); row <= bottom(); ++row) {
        screen.goTo(left(), row + 1);
        screen.writeChar(frame_[2]);
        screen.goTo(right() + 2, row + 1);
        screen.writeChar(frame_[3]);
    }
    screen.goTo(left(), bottom() + 2);
    screen.writeChar(frame_[6]);
    screen.writeChar(frame_[1], inside);
    screen.writeChar(frame_[7]);
    drawTitle();
}

void Window::drawTitle() {
    if (!hasTitle_ || !frame_) return;
    theScreen.setTextAttribute((*palette())[titleRole_]);
    theScreen.goTo(left() + 1, top());
    theScreen.write(title_.c_str());
}

void Window::setIndicatorRange(int index, long lowest, long highest) {
    if (index < 0 || index > 1) return;
    indicators_[index].lowest = lowest;
    indicators_[index].highest = highest;
}

void Window::positionIndicator(int index, long value) {
    if (index < 0 || index > 1) return;
    Indicator& indicator = indicators_[index];
    // Kept even when nothing is drawn because the window is hidden or has no frame.
    indicator.value = value;
    if (!frame_ || !isShown()) return;
    char text[16];
    long range = indicator.highest - indicator.lowest + 1;
    // An empty range shows blanks and avoids dividing by zero.
    if (range <= 0)
        std::snprintf(text, sizeof text, "    ");
    else
        std::snprintf(text, sizeof text, "%3ld%%", (value - indicator.lowest + 1) * 100 / range);
    theScreen.setTextAttribute((*palette())[titleRole_]);
    // theScreen counts from 1: the four columns ending below the last inside column.
    theScreen.goTo(right() - 3 + 1, bottom() + 2);
    theScreen.write(text, 4);
}
