/*
 * Shows a container's members one to a row and lets the user move among them or type the start of
 * a row to find it. Three values must always agree: the iterator stands on the selected member,
 * currentIndex_ is its place in the container and currentRow_ its row in the window, both from 0.
 * Keys change them through the step, go and search methods, and the drawing methods then rely on
 * them. Drawing moves the iterator too, but brings it back to the selected member.
 */
#include "ui/list_window.h"

#include <algorithm>
#include <cstring>

#include "foundation/utf8.h"
#include "ui/console.h"
#include "ui/display_text.h"
#include "ui/glyphs.h"
#include "ui/keys.h"

ListWindow::ListWindow(Viewport& parent, int x, int y, int width, int height, Container& container)
    : Window(parent, x, y, width, height, singleFrame), container_(container),
      iterator_(container.makeIterator()) {
    setBorderRole(LIST_BORDER);
    setTitleRole(LIST_TITLE);
    rowBuffer_[0] = '\0';
    resetIndicatorRange();
}

ListWindow::~ListWindow() {
    // The window owns its iterator, whether made by the constructor or handed over in setPosition.
    delete iterator_;
}

void ListWindow::resetIndicatorRange() {
    // The count is read now, so a container that grows or shrinks needs this called again.
    setIndicatorRange(1, 0, container_.count() - 1);
}

bool ListWindow::stepBack() {
    iterator_->previous();
    if (!iterator_->isValid()) {
        // Stepping off the front leaves the iterator invalid, so it is put back on the first
        // member; row and index stay as they were.
        iterator_->first();
        return false;
    }
    // On the top row only the index moves. The unchanged row tells handleKey that the list has
    // scrolled.
    if (currentRow_ > 0) --currentRow_;
    --currentIndex_;
    return true;
}

bool ListWindow::stepForward() {
    iterator_->next();
    if (!iterator_->isValid()) {
        iterator_->last();
        return false;
    }
    if (currentRow_ < rows() - 1) ++currentRow_;
    ++currentIndex_;
    return true;
}

void ListWindow::writeRow(const Object& member) {
    // One cell less than the width, because the leading blank takes the first.
    int limit = width() > 1 ? width() - 1 : 0;
    writeChar(' ');
    if (const auto* row = dynamic_cast<const DisplayRow*>(&member)) {
        DisplayText text = row->rowText();
        // As printOn's text, a row ends at its first NUL.
        std::string_view bytes(text.bytes.c_str());
        if (text.kind == TextKind::Utf8)
            writeUtf8(bytes.substr(0, utf8CutPoint(bytes, limit)));
        else
            write(bytes.data(), int(std::min<size_t>({bytes.size(), 79, size_t(limit)})));
        clearToEndOfRow();
        return;
    }
    rowBuffer_[0] = '\0';
    member.printOn(rowBuffer_);
    rowBuffer_[79] = '\0';
    int length = int(std::strlen(rowBuffer_));
    write(rowBuffer_, length < limit ? length : limit);
    clearToEndOfRow();
}

void ListWindow::placeCursor() {
    // Just behind the typed prefix: with "ab" the blank is in column 1, the letters in 2 and 3,
    // and the cursor goes to 4.
    int column = utf8Width(prefix_) + 2;
    goTo(column > width() ? width() : column, currentRow_ + 1);
    setCursorVisible(true);
}

void ListWindow::redraw() {
    // Walks from the selected member up to the one on the top row. This needs at least currentRow_
    // members before the selected one, which is why setPosition and goToLast limit the row.
    for (int i = 0; i < currentRow_; ++i)
        iterator_->previous();
    setAttribute(LIST_TEXT);
    setCursorVisible(false);
    int drawn = 0;
    if (iterator_->isValid()) {
        for (int row = 0;; ++row) {
            if (row == currentRow_) setAttribute(LIST_SELECT);
            goTo(1, row + 1);
            writeRow(iterator_->current());
            setAttribute(LIST_TEXT);
            drawn = row + 1;
            if (row == rows() - 1) break;
            iterator_->next();
            if (!iterator_->isValid()) {
                // Back onto the last member drawn, so that the walk back below counts from a valid
                // place.
                iterator_->last();
                break;
            }
        }
    }
    for (int row = drawn; row < rows(); ++row) {
        goTo(1, row + 1);
        clearToEndOfRow();
    }
    positionIndicator(1, currentIndex_);
    // Returns the iterator to the selected member. With 4 rows drawn and row 1 selected it steps
    // back twice, from row 3 to row 1.
    for (int row = drawn - 1; row > currentRow_; --row)
        iterator_->previous();
    placeCursor();
}

// Redraws a single row without scrolling; the iterator must already stand on the member that
// belongs to currentRow_.
void ListWindow::drawCurrentRow(bool selected) {
    setAttribute(selected ? LIST_SELECT : LIST_TEXT);
    goTo(1, currentRow_ + 1);
    if (iterator_->isValid())
        writeRow(iterator_->current());
    else
        clearToEndOfRow();
    setAttribute(LIST_TEXT);
    positionIndicator(1, currentIndex_);
    placeCursor();
}

void ListWindow::goToFirst() {
    iterator_->first();
    currentRow_ = 0;
    currentIndex_ = 0;
    redraw();
}

void ListWindow::goToLast() {
    int n = container_.count();
    // With 10 rows, 4 members select row 3, and 25 members select row 9 with index 24, so the last
    // page is full.
    currentRow_ = n == 0 ? 0 : n < rows() ? n - 1 : rows() - 1;
    iterator_->last();
    currentIndex_ = n - 1;
    if (currentIndex_ < 0) currentIndex_ = 0;
    redraw();
}

void ListWindow::setPosition(Iterator* iterator, int index) {
    // A different iterator replaces the old one, which is deleted; passing the current one back is
    // allowed.
    if (iterator != iterator_) {
        delete iterator_;
        iterator_ = iterator;
    }
    // Keeps the page in place when the new index is already on it. With 10 rows and index 12 on
    // row 4 the top is 8: index 15 goes to row 7, 3 to row 0 and 30 to row 9. The old index is
    // needed here, so it is overwritten last. Nothing is drawn.
    int topIndex = currentIndex_ - currentRow_;
    if (index < topIndex)
        currentRow_ = 0;
    else if (index < topIndex + rows())
        currentRow_ = index - topIndex;
    else
        currentRow_ = rows() - 1;
    // The top row can never lie before the first member.
    if (currentRow_ > index) currentRow_ = index < 0 ? 0 : index;
    currentIndex_ = index;
}

namespace {

char32_t foldAscii(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// True when the row, as its characters are shown, begins with the UTF-8 prefix; ASCII letters
// match in either case.
bool beginsWith(std::string_view row, TextKind kind, std::string_view prefix) {
    size_t r = 0;
    for (size_t p = 0; p < prefix.size();) {
        if (r >= row.size()) return false;
        char32_t wanted = nextUtf8(prefix, p);
        // The prefix is UTF-8 whatever the row holds, so PC bytes are turned into their glyphs and
        // both sides compare as Unicode characters.
        char32_t shown =
            kind == TextKind::Utf8 ? nextUtf8(row, r) : pcGlyph(static_cast<uint8_t>(row[r++]));
        if (foldAscii(wanted) != foldAscii(shown)) return false;
    }
    return true;
}

} // namespace

bool ListWindow::search() {
    // Searches from the first member with an iterator of its own, so a failed search leaves the
    // selection untouched.
    Iterator* walker = container_.makeIterator();
    int index = 0;
    for (walker->first(); walker->isValid(); walker->next(), ++index) {
        bool same;
        if (const auto* row = dynamic_cast<const DisplayRow*>(&walker->current())) {
            DisplayText text = row->rowText();
            // As printOn's text, a row ends at its first NUL.
            same = beginsWith(text.bytes.c_str(), text.kind, prefix_);
        } else {
            char text[80] = "";
            walker->current().printOn(text);
            text[79] = '\0';
            same = beginsWith(text, TextKind::PcBytes, prefix_);
        }
        if (same) {
            // The walker now belongs to the window and must not be deleted here.
            setPosition(walker, index);
            return true;
        }
    }
    delete walker;
    return false;
}

// A letter that does not extend the prefix starts a new one, so that typing to find works
// again after the cursor keys or the screen's own keys were used; the old prefix comes back
// when the letter alone matches nothing either.
bool ListWindow::startPrefixWith(const std::string& typed) {
    // The typed letter was the whole prefix and has just failed, so a second search would find
    // nothing.
    if (prefixLength_ == 1) return false;
    std::string saved = prefix_;
    int savedLength = prefixLength_;
    prefix_ = typed;
    prefixLength_ = 1;
    if (search()) return true;
    // The saved prefix still ends with the typed letter; handleKey cuts it off when this returns
    // false.
    prefix_ = saved;
    prefixLength_ = savedLength;
    return false;
}

void ListWindow::handleKey(int key) {
    int oldRow = currentRow_;
    switch (key) {
    case KEY_UP:
    case KEY_DOWN: {
        bool stepped = key == KEY_UP ? stepBack() : stepForward();
        if (!stepped) break;
        // The row did not change, so the page scrolled and every row shows another member.
        if (currentRow_ == oldRow) {
            redraw();
        } else {
            // The old row is drawn plain from the iterator's neighbour.
            int newRow = currentRow_;
            // Goes back to the member just left, draws it plain, then returns and draws the new
            // one selected. Row and index move along with the iterator, since drawCurrentRow uses
            // all three.
            if (key == KEY_UP)
                iterator_->next();
            else
                iterator_->previous();
            currentRow_ = oldRow;
            currentIndex_ += key == KEY_UP ? 1 : -1;
            drawCurrentRow(false);
            if (key == KEY_UP)
                iterator_->previous();
            else
                iterator_->next();
            currentRow_ = newRow;
            currentIndex_ += key == KEY_UP ? -1 : 1;
            drawCurrentRow(true);
        }
        break;
    }
    case KEY_PGUP: {
        // Goes to the top of the page first and by a whole page from there: with 10 rows, row 4
        // takes 4 steps and row 0 takes 10. stepBack ends the loop early at the first member.
        int n = currentRow_ == 0 ? rows() : currentRow_;
        for (int i = 0; i < n && stepBack(); ++i) {
        }
        redraw();
        break;
    }
    case KEY_PGDN: {
        // The mirror case: with 10 rows, row 4 takes 5 steps to the bottom row, and row 9 takes
        // 10.
        int n = currentRow_ == rows() - 1 ? rows() : rows() - 1 - currentRow_;
        for (int i = 0; i < n && stepForward(); ++i) {
        }
        redraw();
        break;
    }
    case KEY_HOME:
        goToFirst();
        break;
    case KEY_END:
        goToLast();
        break;
    case KEY_BACKSPACE:
        if (prefixLength_ == 0) break;
        // prefix_ is measured in bytes but prefixLength_ in characters, so a whole character goes
        // and the count drops by one.
        prefix_.resize(previousUtf8(prefix_, prefix_.size()));
        --prefixLength_;
        // The shorter prefix may match an earlier member, which is then shown on the top row. Once
        // the prefix is empty the selection stays and only the cursor moves back.
        if (prefixLength_ > 0 && search()) currentRow_ = 0;
        redraw();
        break;
    default: {
        // ASCII as the byte it is; beyond it only what the terminal sends as a character.
        bool typed = (key >= 32 && key <= 126) || (key >= KEY_UNICODE && keyCharacter(key));
        if (!typed || prefixLength_ >= 79) break;
        std::string character;
        appendUtf8(character, key < KEY_UNICODE ? char32_t(key) : keyCharacter(key));
        size_t before = prefix_.size();
        prefix_ += character;
        ++prefixLength_;
        if (search() || startPrefixWith(character)) {
            // Overrides the row setPosition chose, so the match heads the page and the members
            // after it follow.
            currentRow_ = 0;
            redraw();
        } else {
            // Nothing matched, so the letter is dropped and the prefix stays one that can be
            // extended.
            prefix_.resize(before);
            --prefixLength_;
        }
    }
    }
}

Object& ListWindow::chooseFromList() {
    show();
    goToFirst();
    for (;;) {
        int key = readKey();
        // Enter and Esc are handled here and end the loop; any other key goes to handleKey.
        if (key == KEY_ENTER) {
            Object& chosen = currentMember();
            hide();
            return chosen;
        }
        if (key == KEY_ESC) {
            hide();
            return NOOBJECT;
        }
        handleKey(key);
    }
}
