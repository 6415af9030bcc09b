#pragma once
#include <string>

#include "foundation/container.h"
#include "ui/display_text.h"
#include "ui/window.h"

// A member that gives its row as display text, so that a UTF-8 row is cut by display width;
// the list shows any other member through printOn, as PC bytes.
class DisplayRow {
  public:
    virtual ~DisplayRow() = default;
    virtual DisplayText rowText() const = 0;
};

// Members of a container one per row, one of them current and highlighted, with paging and
// type-ahead search over the row texts as they are shown (rowText, else printOn's PC bytes).
// Invariants: 0 <= currentRow < R (inside rows), currentRow <= currentIndex, and the member on
// the top row stands currentRow steps before the current member.
class ListWindow : public Window {
  public:
    ListWindow(Viewport& parent, int x, int y, int width, int height, Container& container);
    ~ListWindow() override;

    Object& currentMember() const { return iterator_->current(); }
    void redraw();
    void drawCurrentRow(bool selected);
    void goToFirst();
    void goToLast();
    // Takes over the iterator (deleting the old one unless it is the same) and sets the index;
    // the current row follows the page rules; nothing is redrawn.
    void setPosition(Iterator* iterator, int index);
    virtual bool search();
    void handleKey(int key);
    // Enter returns the current member, Esc NOOBJECT.
    Object& chooseFromList();

    // Subclasses manage the container and move the iterator themselves.
    Container& container() const { return container_; }
    Iterator& iterator() const { return *iterator_; }
    int currentRow() const { return currentRow_; }
    int currentIndex() const { return currentIndex_; }
    void setCurrentRow(int row) { currentRow_ = row; }
    void setCurrentIndex(int index) { currentIndex_ = index; }
    // The prefix in UTF-8, and its length in characters.
    const char* searchPrefix() const { return prefix_.c_str(); }
    int prefixLength() const { return prefixLength_; }
    // Lowest 0, highest count - 1: to be called again after the container changes.
    void resetIndicatorRange();

  protected:
    bool stepBack();
    bool stepForward();
    int rows() const { return height(); }

  private:
    void writeRow(const Object& member);
    void placeCursor();
    bool startPrefixWith(const std::string& typed);

    Container& container_;
    Iterator* iterator_;
    char rowBuffer_[80];
    std::string prefix_;
    int prefixLength_ = 0;
    int currentRow_ = 0;
    int currentIndex_ = 0;
};
