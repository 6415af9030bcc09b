#include "news/pager.h"

#include <cstdio>

#include "news/session_state.h"
#include "store/article_header.h"
#include "store/user_profile.h"
#include "store/usrgroup.h"
#include "ui/charmap.h"
#include "ui/keys.h"

const uint8_t* displayCharMap() {
    static uint8_t table[128];
    static bool built = false;
    if (!theUserProfile || !theUserProfile->charsetTranslation) return nullptr;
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
        view_.layout.style.headerColours = &profile->headerColours;
        view_.layout.style.hiddenHeaders = &profile->hiddenHeaders;
        view_.moreColour = profile->moreColour;
        view_.contextLines = profile->contextLines;
    }
    view_.endHandler = &end_;
    setTextAttribute(view_.layout.style.bodyColour);
}

Pager::~Pager() {
    view_.close();
}

void Pager::show() {
    setTextAttribute(view_.layout.style.bodyColour);
    Window::show();
}

void Pager::load(MessageText text, int rowsLeft) {
    view_.close();
    if (!text) return;
    std::FILE* file = text.file.release();
    long position = std::ftell(file);
    view_.layout.style.charMap = displayCharMap();
    view_.load(file, position < 0 ? 0 : int64_t(position), text.length, rowsLeft);
}

void Pager::toggleAllHeaders() {
    view_.layout.showAllHeaders = !view_.layout.showAllHeaders;
    view_.firstPage();
}

void Pager::toggleRot13() {
    view_.layout.rot13Shift = 13 - view_.layout.rot13Shift;
    view_.redraw();
}

std::string Pager::endOfMessage() {
    ArticleHeader* article = session.currentArticle;
    if (session.currentGroup) {
        UserGroup& group = *session.currentGroup;
        if (article) group.mark(*article, true);
        char text[96];
        if (view_.rowsLeft() != 0)
            std::snprintf(text, sizeof text, "--End of article--(%d more in thread, %lld unread)",
                          view_.rowsLeft(), (long long)group.unread);
        else
            std::snprintf(text, sizeof text, "--End of article--(%lld unread)",
                          (long long)group.unread);
        return text;
    }
    if (article && article->status != 'D' && article->status != 'A') {
        if (article->status != 'R') session.folderModified = true;
        article->status = 'R';
    }
    return "--End of message--";
}

void Pager::Canvas::write(int column, int row, const uint8_t* chars, const uint8_t* attrs,
                          int count) {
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

void Pager::Canvas::clearFrom(int column, int row, uint8_t attr) {
    if (column >= pager_.Viewport::width()) return;
    pager_.setTextAttribute(attr);
    pager_.goTo(column + 1, row + 1);
    pager_.clearToEndOfRow();
}

void Pager::Canvas::placeCursor(int column, int row) {
    int width = pager_.Viewport::width();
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
    default:
        return false;
    }
}
