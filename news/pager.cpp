/*
 * Shows one message in a window, either decoded in memory or read straight from its file. load
 * picks between the two, and a set message_ marks the decoded case, the only one in which
 * toggleStored can switch forms. The view draws through Canvas, which turns cells counted from 0
 * into window positions counted from 1. When a page reaches the end, End calls endOfMessage, which
 * updates the group or folder state and returns the status text.
 */
#include "news/pager.h"

#include <cstdio>

#include "foundation/utf8.h"
#include "news/part_list.h"
#include "news/row_text.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/user_profile.h"
#include "store/usrgroup.h"
#include "ui/charmap.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/keys.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

const uint8_t* displayCharMap() {
    static uint8_t table[128];
    static bool built = false;
    if (!theUserProfile || !theUserProfile->charsetTranslation) return nullptr;
    // The table is filled once, on the first call with translation on, and then shared. Entry i
    // stands for byte 0x80 + i, so byte 0xE9 is looked up at index 0x69. The profile's switch is
    // tested on each call, so turning it off takes effect at the next one.
    if (!built) {
        for (int i = 0; i < 128; ++i)
            table[i] = isoToPc.translate(uint8_t(0x80 + i));
        built = true;
    }
    return table;
}

Pager::Pager(int left, int top, int width, int height)
    : Window(theScreen, left, top, width, height, nullptr), canvas_(*this), end_(*this),
      view_(canvas_, Viewport::width(), Viewport::height()) {
    const UserProfile* profile = theUserProfile;
    if (profile) {
        view_.layout.style.headerColour = profile->headerColour;
        view_.layout.style.bodyColour = profile->bodyColour;
        view_.layout.style.quotedColour = profile->quotedColour;
        // The style gets the addresses of these two profile members, so the profile has to outlive
        // the pager.
        view_.layout.style.headerColours = &profile->headerColours;
        view_.layout.style.hiddenHeaders = &profile->hiddenHeaders;
        view_.moreColour = profile->moreColour;
        view_.contextLines = profile->contextLines;
    }
    view_.endHandler = &end_;
    setTextAttribute(view_.layout.style.bodyColour);
}

Pager::~Pager() {
    // shown_ is declared after view_ and so is destroyed before it; closing here ends the view's
    // use of a memory stream while the bytes under it still exist.
    view_.close();
}

void Pager::show() {
    setTextAttribute(view_.layout.style.bodyColour);
    Window::show();
}

void Pager::load(MessageText text, int rowsLeft) {
    TextKind kind = TextKind::PcBytes;
    if (text) {
        // The message begins at the file's current position, not necessarily at 0.
        long position = std::ftell(text.file.get());
        int64_t start = position < 0 ? 0 : int64_t(position);
        if (auto decoded = readDecoded(text.file.get(), start, text.length)) {
            view_.close();
            message_ = std::move(decoded);
            showStored_ = false;
            rowsLeft_ = rowsLeft;
            view_.layout.style.charMap = displayCharMap();
            loadShown();
            return;
        }
        kind = textKindOf(text.file.get(), start, text.length);
        // The other load takes the start from ftell, so the position must be back at the message
        // after textKindOf has had the file.
        std::fseek(text.file.get(), long(start), SEEK_SET);
    }
    load(std::move(text), rowsLeft, kind);
}

void Pager::load(MessageText text, int rowsLeft, TextKind kind) {
    view_.close();
    message_.reset();
    showStored_ = false;
    rowsLeft_ = rowsLeft;
    if (!text) return;
    // Ownership leaves the MessageText here, so its destructor no longer closes the file the view
    // is about to read.
    std::FILE* file = text.file.release();
    long position = std::ftell(file);
    view_.layout.style.charMap = displayCharMap();
    view_.layout.style.textKind = kind;
    view_.load(file, position < 0 ? 0 : int64_t(position), text.length, rowsLeft);
}

namespace {

// The view's text in one kind for the layout. 8-bit stretches beside UTF-8 ones are shown by
// the glyphs they have in an 8-bit message (through the map when charset translation is on).
DisplayText shownView(const MessageView& view, const uint8_t* map) {
    if (view.eightBit.empty())
        return {view.text, isAscii(view.text) ? TextKind::PcBytes : TextKind::Utf8};
    std::string utf8;
    size_t at = 0;
    bool beyondAscii = false;
    // The spans must be in ascending order without overlap, because at only moves forward. With
    // one span from 40 to 50, bytes 0 to 39 are copied, 40 to 49 are converted, and the rest is
    // copied from 50.
    for (const TextSpan& span : view.eightBit) {
        std::string_view between = std::string_view(view.text).substr(at, span.begin - at);
        beyondAscii = beyondAscii || !isAscii(between);
        utf8 += between;
        std::string bytes = view.text.substr(span.begin, span.end - span.begin);
        translateText(bytes.data(), map);
        utf8 += pcLinesToUtf8(bytes);
        at = span.end;
    }
    std::string_view rest = std::string_view(view.text).substr(at);
    beyondAscii = beyondAscii || !isAscii(rest);
    // Nothing outside the spans needs UTF-8, so the converted copy is dropped and the original
    // goes out as 8-bit text, which the layout's character map then handles.
    if (!beyondAscii) return {view.text, TextKind::PcBytes};
    utf8 += rest;
    return {std::move(utf8), TextKind::Utf8};
}

} // namespace

// Callers close the view first: the stream opened here reads shown_.bytes in place, and assigning
// shown_ would pull the bytes from under an older stream. If no stream can be made, the view stays
// closed and its drawing methods do nothing.
void Pager::loadShown() {
    if (showStored_)
        shown_ = {message_->stored,
                  isMostlyUtf8(message_->stored) ? TextKind::Utf8 : TextKind::PcBytes};
    else
        shown_ = shownView(message_->view, displayCharMap());
    view_.layout.style.textKind = shown_.kind;
    // Converted 8-bit text has been through the map already; the stored bytes have not.
    view_.layout.style.charMap =
        shown_.kind == TextKind::Utf8 && !showStored_ ? nullptr : displayCharMap();
    std::FILE* stream = openTextStream(shown_.bytes);
    if (stream) view_.load(stream, 0, uint32_t(shown_.bytes.size()), rowsLeft_);
}

void Pager::toggleStored() {
    if (!message_) {
        // Already shown as stored; say so rather than do nothing.
        if (isLoaded()) showNotice("The message is shown as it is stored");
        return;
    }
    showStored_ = !showStored_;
    view_.close();
    loadShown();
    // The decoded and stored forms break into different screen lines, so the old top line means
    // nothing in the new text.
    view_.firstPage();
}

void Pager::showParts() {
    if (!isLoaded()) return;
    // Owns a message read just for the list; it must live until showMessageParts returns, since
    // the rows refer to its parts.
    std::unique_ptr<ReadableMessage> plain;
    const ReadableMessage* message = message_.get();
    if (!message) {
        plain = readAlways(view_.layout.file(), view_.layout.start(), view_.layout.length());
        message = plain.get();
    }
    if (message) showMessageParts(*message);
    redraw();
}

void Pager::toggleAllHeaders() {
    view_.layout.showAllHeaders = !view_.layout.showAllHeaders;
    // Showing or hiding headers changes which screen lines exist, so the view starts over instead
    // of keeping its top line.
    view_.firstPage();
}

void Pager::toggleRot13() {
    // Swaps 0 and 13. Letters change but line breaks do not, so the page can stay where it is.
    view_.layout.rot13Shift = 13 - view_.layout.rot13Shift;
    view_.redraw();
}

std::string Pager::endOfMessage() {
    ArticleHeader* article = session.currentArticle;
    if (session.currentGroup) {
        UserGroup& group = *session.currentGroup;
        // Marking comes before unread() is called below, so the count shown already reflects this
        // article. This runs again whenever the end is redrawn.
        if (article) group.mark(*article, true);
        char text[96];
        if (view_.rowsLeft() != 0)
            std::snprintf(text, sizeof text, "--End of article--(%d more in thread, %lld unread)",
                          view_.rowsLeft(), (long long)group.unread());
        else
            std::snprintf(text, sizeof text, "--End of article--(%lld unread)",
                          (long long)group.unread());
        return text;
    }
    // The letters D and A are left alone. The folder counts as modified only when the letter
    // really changes, so drawing the end again adds no further change.
    if (article && article->status != 'D' && article->status != 'A') {
        if (article->status != 'R') session.folderModified = true;
        article->status = 'R';
    }
    return "--End of message--";
}

void Pager::Canvas::write(int column, int row, const uint8_t* chars, const uint8_t* attrs,
                          int count) {
    // Writes one run per attribute. Attributes 7 7 7 2 2 from column 0 give three characters at
    // window column 1 and two at column 4.
    int i = 0;
    while (i < count) {
        int j = i;
        while (j < count && attrs[j] == attrs[i])
            ++j;
        pager_.setTextAttribute(attrs[i]);
        pager_.goTo(column + i + 1, row + 1);
        pager_.Viewport::write(reinterpret_cast<const char*>(chars + i), j - i);
        i = j;
    }
}

void Pager::Canvas::writeUtf8(int column, int row, std::string_view text, const uint8_t* attrs,
                              int cells) {
    // Runs of one attribute, each begun at the cell of its first character.
    size_t pos = 0;
    int cell = 0;
    while (pos < text.size() && cell < cells) {
        size_t start = pos;
        int startCell = cell;
        uint8_t attr = attrs[cell];
        while (pos < text.size()) {
            size_t next = pos;
            int width = charColumns(shownChar(nextUtf8(text, next)));
            // A character of no width stays with the one before it, even after the last cell.
            // Testing pos > start lets each run take at least one character, so the outer loop
            // advances, and testing cell against cells first keeps attrs[cell] within the array.
            if (width > 0 && pos > start && (cell >= cells || attrs[cell] != attr)) break;
            pos = next;
            cell += width;
        }
        pager_.setTextAttribute(attr);
        pager_.goTo(column + startCell + 1, row + 1);
        pager_.writeUtf8(text.substr(start, pos - start));
    }
}

void Pager::Canvas::clearFrom(int column, int row, uint8_t attr) {
    // A row filled to the edge has nothing left to clear.
    if (column >= pager_.Viewport::width()) return;
    pager_.setTextAttribute(attr);
    pager_.goTo(column + 1, row + 1);
    pager_.clearToEndOfRow();
}

void Pager::Canvas::placeCursor(int column, int row) {
    int width = pager_.Viewport::width();
    // After a status that fills the row the cursor rests on the last column: in a width of 80,
    // both column 79 and column 80 go to position 80.
    pager_.goTo(column < width ? column + 1 : width, row + 1);
}

bool Pager::handlePageKey(int key) {
    switch (key) {
    case KEY_PGDN:
        pageDown();
        return true;
    case KEY_PGUP:
        pageUp();
        return true;
    case KEY_UP:
        lineUp();
        return true;
    case KEY_DOWN:
        lineDown();
        return true;
    case KEY_HOME:
        firstPage();
        return true;
    case 'v':
        toggleAllHeaders();
        return true;
    case 'x':
        toggleRot13();
        return true;
    case 'V':
        toggleStored();
        return true;
    case 'l':
        showParts();
        return true;
    default:
        // Tells the caller that the key is still unhandled and the page has not changed.
        return false;
    }
}
