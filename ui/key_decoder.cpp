#include "ui/key_decoder.h"

#include "ui/charmap.h"
#include "ui/glyphs.h"
#include "ui/keys.h"
#include "ui/utf8.h"

#include <algorithm>
#include <string_view>

namespace {
// The longest escape sequence a key sends is far below this; more is noise and is dropped.
constexpr size_t maxSequence = 32;

const uint8_t scanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

int keyOfTilde(int number, char final) {
    switch (number) {
    case 1:
    case 7:
        return KEY_HOME;
    case 2:
        return KEY_INS;
    case 3:
        return KEY_DEL;
    case 4:
        return final == '^' ? KEY_CTRL_END : KEY_END;
    case 8:
        return final == '^' ? KEY_CTRL_END : KEY_END;
    case 5:
        return KEY_PGUP;
    case 6:
        return KEY_PGDN;
    case 11:
        return KEY_F1;
    default:
        return 0;
    }
}

// The final letters that mean the same after ESC [ and after ESC O; 0 for any other.
int sharedFinalKey(uint8_t final, bool ctrl) {
    switch (final) {
    case 'A':
        return KEY_UP;
    case 'B':
        return KEY_DOWN;
    case 'C':
        return KEY_RIGHT;
    case 'D':
        return KEY_LEFT;
    case 'H':
        return KEY_HOME;
    case 'F':
        return ctrl ? KEY_CTRL_END : KEY_END;
    case 'P':
        return KEY_F1;
    default:
        return 0;
    }
}
} // namespace

char32_t keyCharacter(int key) {
    if (key >= 0x20 && key < 0x7F) return char32_t(key);
    if (key >= 0x80 && key <= 0xFF) return pcGlyph(uint8_t(key));
    if (key >= KEY_UNICODE + 0xA0 && key <= KEY_UNICODE + 0x10FFFF)
        return char32_t(key - KEY_UNICODE);
    return 0;
}

int keyPcByte(int key) {
    if (key > 0 && key <= 0xFF) return key;
    if (char32_t c = keyCharacter(key)) {
        int pc = pcByteOf(c);
        return pc >= 0x80 ? pc : -1;
    }
    return -1;
}

int altKeyFor(int letter) {
    if (letter >= 'a' && letter <= 'z') return 0x100 + scanCodes[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return 0x100 + scanCodes[letter - 'A'];
    return 0;
}

void KeyDecoder::feed(const uint8_t* bytes, size_t count) {
    pending_.append(reinterpret_cast<const char*>(bytes), count);
    run(false);
}

int KeyDecoder::next() {
    if (keys_.empty()) return 0;
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::expire() {
    run(true);
}

void KeyDecoder::settle() {
    if (pending_.size() == 1 && pending_[0] == '\x1b') run(true);
}

void KeyDecoder::run(bool final) {
    // Decoded bytes are dropped from the front once, at the end: a long paste stays linear.
    start_ = 0;
    while (start_ < pending_.size()) {
        size_t used = 0;
        int key = 0;
        Step step = decode(used, key, final);
        if (step == Step::NeedMore) {
            if (available() <= maxSequence) break;
            // Too long to be a key: drop the byte that started it and go on.
            used = 1;
            step = Step::Drop;
        }
        if (step == Step::Key && key != 0) keys_.push_back(key);
        start_ += used ? used : 1;
    }
    pending_.erase(0, start_);
    start_ = 0;
}

KeyDecoder::Step KeyDecoder::decode(size_t& used, int& key, bool final) const {
    uint8_t c = uint8_t(at(0));
    used = 1;
    if (c == 0x1B) return decodeEscape(used, key, final);
    if (c >= 0x80) {
        if (utf8_) return decodeUtf8(used, key, final);
        key = isoToPc.translate(c);
        return key >= 0x80 ? Step::Key : Step::Drop;
    }
    switch (c) {
    case 0x7F:
    case 0x08:
        key = KEY_BACKSPACE;
        return Step::Key;
    case 0x0A:
    case 0x0D:
        key = KEY_ENTER;
        return Step::Key;
    case 0x00:
        return Step::Drop;
    default:
        key = c;
        return Step::Key;
    }
}

KeyDecoder::Step KeyDecoder::decodeEscape(size_t& used, int& key, bool final) const {
    if (available() < 2) {
        if (!final) return Step::NeedMore;
        key = KEY_ESC;
        return Step::Key;
    }
    uint8_t c = uint8_t(at(1));
    if (c == '[') {
        Step step = decodeCsi(2, used, key);
        if (step != Step::NeedMore || !final) return step;
        // Esc [ and nothing after it in time: Alt-[ has no code. A longer unfinished
        // sequence is dropped whole.
        used = available();
        return Step::Drop;
    }
    if (c == 'O') {
        Step step = decodeSs3(2, used, key);
        if (step != Step::NeedMore || !final) return step;
        if (available() == 2) {
            used = 2;
            key = KEY_ALT_O;
            return Step::Key;
        }
        used = available();
        return Step::Drop;
    }
    if (c == 0x1B) {
        // Esc pressed twice: the first is a key of its own.
        used = 1;
        key = KEY_ESC;
        return Step::Key;
    }
    if (c >= 0x20 && c < 0x7F) {
        used = 2;
        key = altKeyFor(c);
        return key ? Step::Key : Step::Drop;
    }
    // Esc before a control byte: the Esc stands alone and the byte is decoded next.
    used = 1;
    key = KEY_ESC;
    return Step::Key;
}

// Parameters, intermediates and a final byte: "ESC [ 1 ; 5 F", "ESC [ 5 ~", "ESC [ [ A".
KeyDecoder::Step KeyDecoder::decodeCsi(size_t start, size_t& used, int& key) const {
    size_t i = start;
    // Linux console function keys: ESC [ [ A .. E.
    if (i < available() && at(i) == '[') {
        if (i + 1 >= available()) return Step::NeedMore;
        used = i + 2;
        key = at(i + 1) == 'A' ? KEY_F1 : 0;
        return key ? Step::Key : Step::Drop;
    }
    int first = -1, number = 0;
    int params = 0;
    int modifier = 0;
    for (; i < available(); ++i) {
        uint8_t c = uint8_t(at(i));
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            if (number > 9999) number = 9999;
            continue;
        }
        if (c == ';' || c == ':') {
            if (params++ == 0) first = number;
            number = 0;
            continue;
        }
        if (c >= 0x3C && c <= 0x3F) continue;             // private markers
        if (c >= 0x20 && c <= 0x2F && c != '$') continue; // intermediates; rxvt ends with $
        break;
    }
    if (i >= available()) return Step::NeedMore;
    uint8_t final = uint8_t(at(i));
    used = i + 1;
    if (params == 0)
        first = number;
    else
        modifier = number;
    if ((final < 0x40 || final > 0x7E) && final != '$') {
        // Not a sequence at all: the Esc and "[" are dropped, the rest decoded anew.
        used = start;
        return Step::Drop;
    }
    bool ctrl = modifier >= 2 && ((modifier - 1) & 4);
    if ((key = sharedFinalKey(final, ctrl))) return Step::Key;
    switch (final) {
    case 'Z':
        key = KEY_SHIFT_TAB;
        break;
    case '~':
    case '^':
    case '$':
    case '@':
        key = keyOfTilde(first, final);
        if (key == KEY_END && ctrl) key = KEY_CTRL_END;
        break;
    default:
        key = 0;
    }
    return key ? Step::Key : Step::Drop;
}

// ESC O, an optional modifier number, and a final letter: application cursor and keypad keys.
KeyDecoder::Step KeyDecoder::decodeSs3(size_t start, size_t& used, int& key) const {
    size_t i = start;
    int modifier = 0;
    while (i < available() && ((at(i) >= '0' && at(i) <= '9') || at(i) == ';')) {
        if (at(i) != ';') modifier = modifier * 10 + (at(i) - '0');
        if (modifier > 99) modifier = 99;
        ++i;
    }
    if (i >= available()) return Step::NeedMore;
    uint8_t final = uint8_t(at(i));
    used = i + 1;
    bool ctrl = modifier >= 2 && ((modifier - 1) & 4);
    if ((key = sharedFinalKey(final, ctrl))) return Step::Key;
    switch (final) {
    case 'M':
        key = KEY_ENTER;
        break;
    case 'o':
        key = KEY_PAD_SLASH;
        break;
    case 'j':
        key = KEY_PAD_STAR;
        break;
    case 'm':
        key = KEY_PAD_MINUS;
        break;
    case 'k':
    case 'l':
        key = KEY_PAD_PLUS;
        break;
    case 'n':
        key = '.';
        break;
    case 'X':
        key = '=';
        break;
    default:
        if (final >= 'p' && final <= 'y')
            key = '0' + (final - 'p');
        else if (final < 0x20 || final >= 0x7F) {
            // ESC O and then something that ends no sequence: Alt-O, and the byte anew.
            used = start;
            key = KEY_ALT_O;
            return Step::Key;
        } else
            key = 0;
    }
    return key ? Step::Key : Step::Drop;
}

KeyDecoder::Step KeyDecoder::decodeUtf8(size_t& used, int& key, bool final) const {
    uint8_t lead = uint8_t(at(0));
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 1;
    std::string_view bytes(pending_.data() + start_, std::min(available(), length));
    size_t end = 0;
    char32_t value = nextUtf8(bytes, end);
    used = end;
    if (end < length && end == bytes.size() && length > 1) {
        // Well formed so far: the rest of the character is still on its way.
        if (!final) return Step::NeedMore;
        return Step::Drop;
    }
    bool replacement = value == 0xFFFD && bytes.substr(0, end) != "\xEF\xBF\xBD";
    // C1 controls have no key.
    if (replacement || value < 0xA0) return Step::Drop;
    key = unicodeKey(value);
    return Step::Key;
}
