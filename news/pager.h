#pragma once
#include <memory>
#include <string>

#include "news/page_view.h"
#include "news/readable_message.h"
#include "store/group_index.h"
#include "ui/window.h"

// The whole-screen display of one article or mail message, page by page. It never holds the
// text in memory: the open file and the offsets of the screen lines laid out so far are enough
// to draw any page again. The status line at the end comes from endOfMessage, which the mail
// pager can replace.
class Pager : public Window {
  public:
    // Screen columns and rows from 0, frameless, in the pager colours of the configuration.
    Pager(int left, int top, int width, int height);
    ~Pager() override;

    // Saves what lies under it and clears the whole area in the body colour.
    void show() override;

    // Takes the open message; rowsLeft is shown at the end of a news article. A text that is
    // valid UTF-8 beyond ASCII is shown as UTF-8, any other as 8-bit text; the second form
    // says which it is.
    void load(MessageText text, int rowsLeft);
    void load(MessageText text, int rowsLeft, TextKind kind);
    void closeFile() { view_.close(); }
    bool isLoaded() const { return view_.isLoaded(); }

    void firstPage() { view_.firstPage(); }
    void redraw() { view_.redraw(); }
    void lineUp() { view_.lineUp(); }
    void lineDown() { view_.lineDown(); }
    void pageUp() { view_.pageUp(); }
    void pageDown() { view_.pageDown(); }
    bool atEnd() const { return view_.atEnd(); }
    void toggleAllHeaders();
    void toggleRot13();
    // Between the message as decoded for reading and its bytes as stored.
    void toggleStored();
    bool showsStored() const { return showStored_; }
    // The list of the message's parts, to save one or hand it to a program.
    void showParts();
    // The decoded message, or null when the message reads as it is stored.
    const ReadableMessage* readable() const { return message_.get(); }
    bool showAllHeaders() const { return view_.layout.showAllHeaders; }
    // The keys every pager gives the page itself (PgDn, PgUp, Up, Down, Home, v, x, V, l);
    // false for any other key.
    bool handlePageKey(int key);

    // For the in-article search: the layout and a way to move the page.
    PageLayout& layout() { return view_.layout; }
    PageView& view() { return view_; }

  protected:
    // Called when a drawn page shows the end: news marks the article read and counts what is
    // left, mail sets the read letter. Returns the status text.
    virtual std::string endOfMessage();

  private:
    class Canvas : public PageCanvas {
      public:
        explicit Canvas(Pager& pager) : pager_(pager) {}
        void write(int column, int row, const uint8_t* chars, const uint8_t* attrs,
                   int count) override;
        void writeUtf8(int column, int row, std::string_view text, const uint8_t* attrs,
                       int cells) override;
        void clearFrom(int column, int row, uint8_t attr) override;
        void placeCursor(int column, int row) override;

      private:
        Pager& pager_;
    };
    class End : public PageEnd {
      public:
        explicit End(Pager& pager) : pager_(pager) {}
        std::string endReached() override { return pager_.endOfMessage(); }

      private:
        Pager& pager_;
    };
    void loadShown();

    Canvas canvas_;
    End end_;
    PageView view_;
    // Set for a message that needs decoding: the layout then reads the view's text (or the
    // stored bytes) from memory instead of the store's file.
    std::unique_ptr<ReadableMessage> message_;
    DisplayText shown_; // what the layout reads while message_ is set
    bool showStored_ = false;
    int rowsLeft_ = 0;
};

// The 128-entry isoToPc table when charset translation is on, else null.
const uint8_t* displayCharMap();
