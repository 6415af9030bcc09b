#pragma once
#include <string>
#include <vector>

#include "ui/viewport.h"

// A Viewport placed in a parent area, with an optional frame one cell outside it, a title on
// the frame and the cells it covers saved while it is shown. Windows that overlap are hidden
// in the reverse order of showing.
class Window : public Viewport {
  public:
    enum Flags : int { SAVE_UNDER = 1, SHOWN = 8 };

    // width and height are the inside; x or y of -1 centres the window in the parent.
    Window(Viewport& parent, int x, int y, int width, int height, const char* frame);
    ~Window() override;

    virtual void show();
    virtual void hide();

    bool isShown() const { return (flags_ & SHOWN) != 0; }
    void setFlag(int mask, bool on);
    int flags() const { return flags_; }
    // Keeps at most the inside width of the text; null for none.
    void setTitle(const char* title);
    const std::string& title() const { return title_; }
    bool hasTitle() const { return hasTitle_; }
    void setBorderRole(int role) { borderRole_ = role; }
    void setTitleRole(int role) { titleRole_ = role; }
    int borderRole() const { return borderRole_; }
    int titleRole() const { return titleRole_; }
    const char* frame() const { return frame_; }
    Viewport& parent() const { return parent_; }

    // Indicator 1 is the vertical one drawn on the bottom frame line.
    void setIndicatorRange(int index, long lowest, long highest);
    void positionIndicator(int index, long value);

  protected:
    void drawFrame();
    void drawTitle();

  private:
    Viewport& parent_;
    int flags_ = SAVE_UNDER;
    std::vector<Cell> saved_;
    std::string title_;
    bool hasTitle_ = false;
    const char* frame_;
    int borderRole_ = WINDOW_BORDER;
    int titleRole_ = WINDOW_TITLE;
    struct Indicator {
        long lowest = 0, highest = 0, value = 0;
    } indicators_[2];
};
