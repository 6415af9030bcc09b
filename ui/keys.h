#pragma once

// Key codes returned by readKey: a character key is its byte (1-255), any other key is
// 0x100 + the PC keyboard scan code. Where the terminal sends UTF-8, a character beyond ASCII
// comes as KEY_UNICODE + its scalar value instead, above every other code.
enum : int {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_SHIFT_TAB = 0x10F,
    KEY_ALT_Q = 0x110,
    KEY_ALT_W = 0x111,
    KEY_ALT_E = 0x112,
    KEY_ALT_R = 0x113,
    KEY_ALT_T = 0x114,
    KEY_ALT_Y = 0x115,
    KEY_ALT_U = 0x116,
    KEY_ALT_I = 0x117,
    KEY_ALT_O = 0x118,
    KEY_ALT_P = 0x119,
    KEY_ALT_A = 0x11E,
    KEY_ALT_S = 0x11F,
    KEY_ALT_D = 0x120,
    KEY_ALT_F = 0x121,
    KEY_ALT_G = 0x122,
    KEY_ALT_H = 0x123,
    KEY_ALT_J = 0x124,
    KEY_ALT_K = 0x125,
    KEY_ALT_L = 0x126,
    KEY_ALT_Z = 0x12C,
    KEY_ALT_X = 0x12D,
    KEY_ALT_C = 0x12E,
    KEY_ALT_V = 0x12F,
    KEY_ALT_B = 0x130,
    KEY_ALT_N = 0x131,
    KEY_ALT_M = 0x132,
    KEY_F1 = 0x13B,
    KEY_HOME = 0x147,
    KEY_UP = 0x148,
    KEY_PGUP = 0x149,
    KEY_LEFT = 0x14B,
    KEY_RIGHT = 0x14D,
    KEY_END = 0x14F,
    KEY_DOWN = 0x150,
    KEY_PGDN = 0x151,
    KEY_INS = 0x152,
    KEY_DEL = 0x153,
    KEY_CTRL_END = 0x175,
    KEY_PAD_SLASH = 0x1FC,
    KEY_PAD_STAR = 0x1FD,
    KEY_PAD_MINUS = 0x1FE,
    KEY_PAD_PLUS = 0x1FF,
    KEY_UNICODE = 0x200000,
};

// The Alt code of an ASCII letter (either case), or 0 for any other byte.
int altKeyFor(int letter);

// The code of a typed character: ASCII as its byte, anything else above KEY_UNICODE.
constexpr int unicodeKey(char32_t c) {
    return c < 0x80 ? int(c) : KEY_UNICODE + int(c);
}
// The printable character a key types (a PC byte key shows its glyph), or 0 for a key that
// types none (controls, function and cursor keys).
char32_t keyCharacter(int key);
// The PC byte a key types, or -1: 8-bit code reads keys through this.
int keyPcByte(int key);
