/*
 * Runs modal entry forms whose fields edit their own copy of the caller's variables. runForm loads
 * and draws every field, then lets one at a time run its key loop in edit; the key that edit
 * returns decides which field comes next. Enter on the last field stores all fields and Esc stores
 * none, so the bound variables change together or not at all. EditField keeps cursor and scroll as
 * byte offsets and works either by bytes or by UTF-8 characters; TextField and NumberField add the
 * conversion to and from the variable.
 */
#include "ui/form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ui/console.h"
#include "ui/keys.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

namespace {
bool leavesField(int key) {
    return key == KEY_TAB || key == KEY_ENTER || key == KEY_ESC || key == KEY_SHIFT_TAB ||
           key == KEY_UP || key == KEY_DOWN;
}
} // namespace

// A maximum of 0 or less means the clamped width. It counts bytes, not cells, and the buffer has
// one byte more for the NUL. Whether typed keys can be UTF-8 is asked once, here.
EditField::EditField(int column, int row, int width, int maximum)
    : Field(column, row), width_(std::clamp(width, 1, 79)),
      maximum_(maximum <= 0 ? std::clamp(width, 1, 79) : maximum), utf8Input_(unicodeKeys()),
      utf8_(utf8Input_) {
    buffer_ = new char[size_t(maximum_) + 1];
    buffer_[0] = '\0';
}

EditField::~EditField() {
    delete[] buffer_;
}

void EditField::setText(const char* text) {
    std::string_view whole(text);
    // Text that isn't valid UTF-8 is edited by bytes even on a UTF-8 terminal, and typed
    // characters beyond ASCII are then ignored.
    utf8_ = utf8Input_ && isValidUtf8(whole);
    size_t n = std::min(whole.size(), size_t(maximum_));
    if (utf8_ && n < whole.size()) {
        // A character the limit cuts through is left out whole.
        size_t end = 0;
        // With a maximum of 4 and a two-byte character at bytes 3 and 4, next goes 0, 1, 2, 3, 5,
        // so end stays 3.
        for (size_t next = 0; next <= n; nextUtf8(whole, next))
            end = next;
        n = end;
    }
    std::memcpy(buffer_, text, n);
    buffer_[n] = '\0';
    length_ = int(n);
    cursor_ = 0;
    scroll_ = 0;
}

int EditField::nextBoundary(int pos) const {
    std::string_view text(buffer_, size_t(length_));
    if (pos >= length_) return length_;
    size_t at = size_t(pos);
    nextUtf8(text, at);
    // Marks and invisible characters go with the character before them.
    while (at < text.size()) {
        size_t after = at;
        if (charColumns(shownChar(nextUtf8(text, after))) != 0) break;
        at = after;
    }
    return int(at);
}

// Steps back over marks until it reaches a character that has a width, so Left and Backspace treat
// a letter and its marks as one. Behind an e with a two-byte combining accent, it goes from 3 to 1
// and on to 0.
int EditField::previousBoundary(int pos) const {
    std::string_view text(buffer_, size_t(std::max(length_, pos)));
    size_t at = size_t(std::min(pos, int(text.size())));
    while (at > 0) {
        at = previousUtf8(text, at);
        size_t probe = at;
        if (charColumns(shownChar(nextUtf8(text, probe))) != 0) break;
    }
    return int(at);
}

void EditField::insert(const char* bytes, int count) {
    // All or nothing, so a full buffer never gets part of a UTF-8 character.
    if (length_ + count > maximum_) return;
    std::memmove(buffer_ + cursor_ + count, buffer_ + cursor_, size_t(length_ - cursor_) + 1);
    std::memcpy(buffer_ + cursor_, bytes, size_t(count));
    cursor_ += count;
    length_ += count;
}

void EditField::erase(int from, int to) {
    if (to <= from) return;
    std::memmove(buffer_ + from, buffer_ + to, size_t(length_ - to) + 1);
    length_ -= to - from;
    // A cursor inside the removed range lands on its start, and one behind it moves left by the
    // removed length. Backspace at 2 in byte mode erases 1 to 2 and leaves the cursor at 1.
    if (cursor_ > from) cursor_ = std::max(from, cursor_ - (to - from));
}

void EditField::display(Form& form, uint8_t attribute) {
    form.setTextAttribute(attribute);
    if (utf8_) {
        displayUtf8(form);
        return;
    }
    if (cursor_ > maximum_ - 1) cursor_ = std::max(maximum_ - 1, 0);
    if (cursor_ < scroll_) scroll_ = cursor_;
    // The cursor takes the field's last cell: with width 10, a cursor at 12 gives scroll 3 and
    // cell 9.
    if (cursor_ >= scroll_ + width_) scroll_ = cursor_ - width_ + 1;
    form.goTo(column_ + 1, row_ + 1);
    int shown = std::clamp(length_ - scroll_, 0, width_);
    form.write(buffer_ + scroll_, shown);
    // Blanks wipe what a longer text left behind.
    form.writeChar(' ', width_ - shown);
    form.goTo(column_ + 1 + cursor_ - scroll_, row_ + 1);
}

void EditField::displayUtf8(Form& form) {
    // As with 8-bit text, a full field keeps the cursor on its last character.
    if (cursor_ >= maximum_ && cursor_ > 0) cursor_ = previousBoundary(cursor_);
    std::string_view text(buffer_, size_t(length_));
    if (cursor_ < scroll_) scroll_ = cursor_;
    // The cursor's cell must lie inside the field: scroll right by whole characters.
    while (scroll_ < cursor_ &&
           utf8Width(text.substr(size_t(scroll_), size_t(cursor_ - scroll_))) > width_ - 1)
        scroll_ = nextBoundary(scroll_);
    form.goTo(column_ + 1, row_ + 1);
    form.writeUtf8(fitUtf8(text.substr(size_t(scroll_)), width_));
    // cursor_ and scroll_ are byte offsets, so the cell comes from the width of the text between
    // them.
    int before = utf8Width(text.substr(size_t(scroll_), size_t(cursor_ - scroll_)));
    form.goTo(column_ + 1 + std::min(before, width_ - 1), row_ + 1);
}

void EditField::draw(Form& form) {
    display(form, (*form.palette())[FORM_INACTIVE]);
}

bool EditField::editBytes(int key) {
    if (key >= 32 && key <= 126) {
        char c = char(key);
        insert(&c, 1);
        return true;
    }
    switch (key) {
    case KEY_BACKSPACE:
        if (cursor_ > 0) erase(cursor_ - 1, cursor_);
        return true;
    case KEY_DEL:
        if (cursor_ < length_) erase(cursor_, cursor_ + 1);
        return true;
    case KEY_LEFT:
        if (cursor_ > 0) --cursor_;
        return true;
    case KEY_RIGHT:
        if (cursor_ < length_) ++cursor_;
        return true;
    default:
        return false;
    }
}

bool EditField::editUtf8(int key) {
    char32_t c = key >= 32 && key <= 126 ? char32_t(key) : key > 0xFF ? keyCharacter(key) : 0;
    if (c != 0) {
        std::string bytes;
        appendUtf8(bytes, c);
        insert(bytes.data(), int(bytes.size()));
        return true;
    }
    switch (key) {
    case KEY_BACKSPACE:
        erase(previousBoundary(cursor_), cursor_);
        return true;
    case KEY_DEL:
        erase(cursor_, nextBoundary(cursor_));
        return true;
    case KEY_LEFT:
        cursor_ = previousBoundary(cursor_);
        return true;
    case KEY_RIGHT:
        cursor_ = nextBoundary(cursor_);
        return true;
    default:
        return false;
    }
}

int EditField::edit(Form& form) {
    uint8_t active = (*form.palette())[FORM_ACTIVE];
    for (;;) {
        display(form, active);
        int key = readKey();
        // The same test as in the two edit functions, so that only keys they take as text wipe a
        // fresh field.
        bool typed = (key >= 32 && key <= 126) || (utf8_ && key > 0xFF && keyCharacter(key));
        if (typed && fresh) {
            length_ = cursor_ = scroll_ = 0;
            buffer_[0] = '\0';
        }
        // Left and Home keep a fresh field fresh; every other edit or move ends it.
        if (typed || key == KEY_BACKSPACE || key == KEY_DEL || key == KEY_RIGHT || key == KEY_END ||
            key == KEY_CTRL_END)
            fresh = false;
        if (utf8_ ? editUtf8(key) : editBytes(key)) continue;
        switch (key) {
        case KEY_HOME:
            cursor_ = 0;
            break;
        case KEY_END:
            cursor_ = length_;
            break;
        case KEY_CTRL_END:
            length_ = cursor_;
            buffer_[length_] = '\0';
            break;
        default:
            if (leavesField(key)) {
                display(form, (*form.palette())[FORM_INACTIVE]);
                return key;
            }
        }
    }
}

TextField::TextField(int column, int row, char* bound, int width, int maximum)
    : EditField(column, row, width, maximum), bound_(bound) {}

void TextField::load() {
    setText(bound_);
}

void TextField::store() {
    // Copies the NUL too, so the variable must have room for the field's maximum plus one byte.
    std::memcpy(bound_, text(), size_t(length()) + 1);
}

NumberField::NumberField(int column, int row, int16_t* bound, int width, int maximum)
    : EditField(column, row, width, maximum), bound_(bound) {}

void NumberField::load() {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", *bound_);
    setText(digits);
}

// Takes the digits after blanks and a sign and ignores what follows; a field without digits gives
// 0. The arithmetic is unsigned and only the low 16 bits are kept, so a number out of range wraps
// instead of being clamped: 70000 becomes 4464, while -5 goes through 65531 back to -5.
void NumberField::store() {
    const char* p = text();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + uint32_t(*p - '0');
    if (negative) value = 0u - value;
    *bound_ = int16_t(uint16_t(value & 0xFFFF));
}

void YesNoField::display(Form& form, uint8_t attribute) {
    form.setTextAttribute(attribute);
    form.goTo(column_ + 1, row_ + 1);
    form.write(value_ ? "Yes" : "No ");
    form.goTo(column_ + 1, row_ + 1);
}

void YesNoField::draw(Form& form) {
    display(form, (*form.palette())[FORM_INACTIVE]);
}

int YesNoField::edit(Form& form) {
    for (;;) {
        display(form, (*form.palette())[FORM_ACTIVE]);
        int key = readKey();
        int leave = 0;
        if (key == ' ')
            value_ = !value_;
        else if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
            value_ = (key == 'y' || key == 'Y');
            // Counts as Enter, so the form goes on to the next field, or is accepted if this is
            // the last one. That is how askYesNo gets by with one key.
            leave = KEY_ENTER;
        } else if (leavesField(key))
            leave = key;
        if (leave) {
            draw(form);
            return leave;
        }
    }
}

RadioField::RadioField(int column, int row, int16_t* bound, int count, const char* const* labels)
    : Field(column, row), bound_(bound), count_(count), labels_(labels) {}

void RadioField::display(Form& form, bool editing) {
    const Palette& palette = *form.palette();
    for (int i = 0; i < count_; ++i) {
        bool chosen = i == selected_;
        form.setTextAttribute(chosen && editing ? palette[FORM_ACTIVE] : palette[FORM_INACTIVE]);
        form.goTo(column_ + 1, row_ + 1 + i);
        form.write(chosen ? "(*)" : "( )");
        form.setTextAttribute(palette[FORM_TEXT]);
        form.writeChar(' ');
        form.write(labels_[i]);
    }
    // Puts the cursor on the star. A value that matches no choice marks none, and this move is
    // left out.
    if (selected_ >= 0 && selected_ < count_) form.goTo(column_ + 2, row_ + 1 + selected_);
}

void RadioField::draw(Form& form) {
    display(form, false);
}

int RadioField::edit(Form& form) {
    // With no choices, the group is left at once as if Tab had been pressed; below, Up would
    // select -1.
    if (count_ <= 0) return KEY_TAB;
    for (;;) {
        display(form, true);
        int key = readKey();
        // The arrows wrap within the group and don't leave it as they do in the other fields, so
        // Tab, Shift-Tab, Enter and Esc are the ways out.
        switch (key) {
        case KEY_UP:
        case KEY_LEFT:
            selected_ = selected_ <= 0 ? count_ - 1 : selected_ - 1;
            break;
        case KEY_DOWN:
        case KEY_RIGHT:
            selected_ = selected_ >= count_ - 1 ? 0 : selected_ + 1;
            break;
        case KEY_HOME:
            selected_ = 0;
            break;
        case KEY_END:
            selected_ = count_ - 1;
            break;
        case KEY_TAB:
        case KEY_ENTER:
        case KEY_ESC:
        case KEY_SHIFT_TAB:
            display(form, false);
            return key;
        default:
            break;
        }
    }
}

Form::Form(Viewport& parent, int x, int y, int width, int height, const char* title)
    : Window(parent, x, y, width, height, singleFrame) {
    setBorderRole(FORM_BORDER);
    setTitleRole(FORM_TITLE);
    presetAttribute((*palette())[FORM_TEXT]);
    if (title) setTitle(title);
}

void Form::addTextField(char* bound, int width, int maximum) {
    // The field takes its place from the form's cursor, so that has to be set before the call.
    addField(*new TextField(formCursorColumn(), formCursorRow(), bound, width, maximum));
}

void Form::addNumberField(int16_t* bound, int width, int maximum) {
    addField(*new NumberField(formCursorColumn(), formCursorRow(), bound, width, maximum));
}

void Form::addYesNoField(uint8_t* bound) {
    addField(*new YesNoField(formCursorColumn(), formCursorRow(), bound));
}

bool Form::runForm(int start) {
    int count = fields_.count();
    if (count == 0) return false;
    show();
    setAttribute(FORM_INACTIVE);
    std::unique_ptr<Iterator> walk(fields_.makeIterator());
    for (walk->first(); walk->isValid(); walk->next()) {
        auto& field = static_cast<Field&>(walk->current());
        field.load();
        field.draw(*this);
        // Set on each run, so the first typed character replaces the loaded text again.
        field.fresh = true;
    }
    walk->first();
    for (int i = 0; i < start; ++i) {
        walk->next();
        // A start past the last field falls back to the first: with 3 fields, start 2 is the last
        // and start 3 the first.
        if (!walk->isValid()) {
            walk->first();
            break;
        }
    }
    bool accepted = false;
    setCursorVisible(true);
    for (;;) {
        int key = static_cast<Field&>(walk->current()).edit(*this);
        if (key == KEY_TAB || key == KEY_DOWN || key == KEY_ENTER) {
            walk->next();
            if (!walk->isValid()) {
                // Enter walks through the fields and accepts only when it goes past the last one,
                // while Tab and Down wrap to the first.
                if (key == KEY_ENTER) {
                    accepted = true;
                    break;
                }
                walk->first();
            }
        } else if (key == KEY_ESC) {
            break;
        } else if (key == KEY_SHIFT_TAB || key == KEY_UP) {
            walk->previous();
            if (!walk->isValid()) walk->last();
        }
    }
    if (accepted)
        for (walk->first(); walk->isValid(); walk->next())
            static_cast<Field&>(walk->current()).store();
    hide();
    return accepted;
}
