/*
 * Turns the bytes a terminal sends into key codes and checks the result against tables. Bytes go
 * into a KeyDecoder through feed(), keys come out of next() until it returns 0, and an unfinished
 * sequence stays held between calls. Two calls resolve what is held: expire() gives up on whatever
 * is unfinished, while settle() decides just a lone Esc at the end. The table tests go through
 * decode(); the others drive a decoder step by step, with random bytes and with a megabyte of
 * input.
 */
#include "ui/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ui/keys.h"

namespace {
// Feeds the bytes at once, lets the escape delay pass, and collects every key.
std::vector<int> decode(const std::string& bytes, bool utf8 = true) {
    KeyDecoder decoder(utf8);
    decoder.feed(bytes);
    // Without this an unfinished ending would stay held: for a lone Esc, next() would return 0
    // instead of KEY_ESC.
    decoder.expire();
    std::vector<int> keys;
    // 0 means that no key is ready, so it ends the loop and cannot be the code of a key.
    while (int key = decoder.next())
        keys.push_back(key);
    return keys;
}

struct Case {
    const char* terminal;
    // A std::string can hold a NUL byte, provided the row gives the length along with the literal.
    std::string bytes;
    std::vector<int> keys;
};

// Modifiers are mostly folded away: ESC [ 1 ; 3 A is still KEY_UP and ESC [ 3 ; 5 ~ is still
// KEY_DEL. End is the exception, where a second number of 5 gives KEY_CTRL_END. A sequence without
// a key, like ESC [ [ B, must be swallowed whole, or its last letter would appear as typed text.
TEST(KeyDecoderTest, SequencesOfEachTerminalFamily) {
    const Case cases[] = {
        // xterm and its descendants, normal and application cursor mode, with modifiers.
        {"xterm", "\x1b[A", {KEY_UP}},
        {"xterm", "\x1b[B", {KEY_DOWN}},
        {"xterm", "\x1b[C", {KEY_RIGHT}},
        {"xterm", "\x1b[D", {KEY_LEFT}},
        {"xterm", "\x1bOA", {KEY_UP}},
        {"xterm", "\x1bOD", {KEY_LEFT}},
        {"xterm", "\x1b[H", {KEY_HOME}},
        {"xterm", "\x1b[F", {KEY_END}},
        {"xterm", "\x1bOH", {KEY_HOME}},
        {"xterm", "\x1bOF", {KEY_END}},
        {"xterm", "\x1bOP", {KEY_F1}},
        {"xterm", "\x1b[1;2P", {KEY_F1}},
        {"xterm", "\x1b[Z", {KEY_SHIFT_TAB}},
        {"xterm", "\x1b[1;5F", {KEY_CTRL_END}},
        {"xterm", "\x1b[1;3A", {KEY_UP}},
        {"xterm", "\x1b[5~", {KEY_PGUP}},
        {"xterm", "\x1b[6~", {KEY_PGDN}},
        {"xterm", "\x1b[2~", {KEY_INS}},
        {"xterm", "\x1b[3~", {KEY_DEL}},
        {"xterm", "\x1b[3;5~", {KEY_DEL}},
        {"xterm keypad", "\x1bOo", {KEY_PAD_SLASH}},
        {"xterm keypad", "\x1bOj", {KEY_PAD_STAR}},
        {"xterm keypad", "\x1bOm", {KEY_PAD_MINUS}},
        {"xterm keypad", "\x1bOk", {KEY_PAD_PLUS}},
        {"xterm keypad", "\x1bOM", {KEY_ENTER}},
        {"xterm keypad", "\x1bOq", {'1'}},
        // VT220 and tmux/screen: Home and End as numbered keys, F1 as ESC [ 11 ~ too.
        {"vt220", "\x1b[1~", {KEY_HOME}},
        {"vt220", "\x1b[4~", {KEY_END}},
        {"vt220", "\x1b[11~", {KEY_F1}},
        {"tmux", "\x1b[4;5~", {KEY_CTRL_END}},
        {"screen", "\x1bOP", {KEY_F1}},
        // rxvt: Home 7, End 8, Ctrl-End with ^, shifted keys with $.
        {"rxvt", "\x1b[7~", {KEY_HOME}},
        {"rxvt", "\x1b[8~", {KEY_END}},
        {"rxvt", "\x1b[8^", {KEY_CTRL_END}},
        {"rxvt", "\x1b[5$", {KEY_PGUP}},
        {"rxvt", "\x1bOl", {KEY_PAD_PLUS}},
        // Linux console: function keys ESC [ [ A..E.
        {"linux", "\x1b[[A", {KEY_F1}},
        {"linux", "\x1b[[B", {}},
        {"linux", "\x1b[1~\x1b[4~", {KEY_HOME, KEY_END}},
    };
    // substr(1) leaves the leading Esc out of the failure message. It throws on an empty string,
    // so each row needs at least one byte.
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.keys) << c.terminal << " " << c.bytes.substr(1);
}

// A broken UTF-8 sequence must not take the next key with it. E4 announces three bytes, but in E4
// B8 q the q cuts it short: the two bytes are dropped and q is still delivered.
TEST(KeyDecoderTest, PlainKeys) {
    // Some literals are split because a hex escape takes every hex digit that follows: written in
    // one piece, \x9B and A would be read as the single escape \x9BA.
    const Case cases[] = {
        {"enter", "\r", {KEY_ENTER}},
        {"line feed", "\n", {KEY_ENTER}},
        {"delete as backspace", "\x7f", {KEY_BACKSPACE}},
        {"ctrl-h", "\x08", {KEY_BACKSPACE}},
        {"tab", "\t", {KEY_TAB}},
        {"text", "ab +", {'a', 'b', ' ', '+'}},
        {"nul dropped", std::string("\0x", 2), {'x'}},
        // UTF-8 characters become their own codes, above every code of a key without one.
        {"utf-8 letter", "\xC3\xA9", {KEY_UNICODE + 0xE9}},
        {"utf-8 box", "\xE2\x94\x80", {KEY_UNICODE + 0x2500}},
        {"utf-8 euro", "\xE2\x82\xAC", {KEY_UNICODE + 0x20AC}},
        {"utf-8 smiley is no control key", "\xE2\x98\xBA", {KEY_UNICODE + 0x263A}},
        {"utf-8 CJK", "\xE4\xB8\xAD", {KEY_UNICODE + 0x4E2D}},
        {"utf-8 emoji", "\xF0\x9F\x98\x80", {KEY_UNICODE + 0x1F600}},
        {"utf-8 Latin A with macron is no Alt key", "\xC4\x80", {KEY_UNICODE + 0x100}},
        // Ill-formed input: dropped, and what follows is decoded anew.
        {"stray continuation", "\x80z", {'z'}},
        {"C1 control",
         "\xC2\x9B"
         "A",
         {'A'}},
        {"overlong slash", "\xC0\xAF/", {'/'}},
        {"surrogate", "\xED\xA0\x80q", {'q'}},
        {"cut short by a letter", "\xE4\xB8q", {'q'}},
        {"cut short by Esc", "\xE4\x1b[A", {KEY_UP}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80r", {'r'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.keys) << c.terminal;
    // Without UTF-8 each byte stands alone and is mapped to an 8-bit character code. C3 A9, one
    // key in the table above, gives two keys here, and the control byte 85 gives none.
    EXPECT_EQ(decode("\xE9", false), std::vector<int>{0x82});
    EXPECT_EQ(decode("\x85", false), std::vector<int>{});
    EXPECT_EQ(decode("\xC3\xA9", false), (std::vector<int>{0xC7, 0xB8}));
}

TEST(KeyDecoderTest, EscapeAloneAltKeysAndTheDelay) {
    // Esc and a letter make an Alt key, the same for both cases. Esc and Enter stay two keys, and
    // Esc with a digit gives nothing. In the broken sequence only ESC [ is lost: the 1 and the
    // control byte after it come out as ordinary keys.
    const Case cases[] = {
        {"lone esc", "\x1b", {KEY_ESC}},
        {"esc esc", "\x1b\x1b", {KEY_ESC, KEY_ESC}},
        {"alt-m", "\x1bm", {KEY_ALT_M}},
        {"alt-M", "\x1bM", {KEY_ALT_M}},
        {"alt-f",
         "\x1b"
         "f",
         {KEY_ALT_F}},
        {"alt-o alone", "\x1bO", {KEY_ALT_O}},
        {"alt-o", "\x1bo", {KEY_ALT_O}},
        {"alt-digit has no code",
         "\x1b"
         "1",
         {}},
        {"alt-[ has no code", "\x1b[", {}},
        {"esc then enter", "\x1b\r", {KEY_ESC, KEY_ENTER}},
        {"unknown sequence dropped", "\x1b[99~x", {'x'}},
        {"focus report dropped", "\x1b[Iq", {'q'}},
        {"broken sequence", "\x1b[1\x01", {'1', 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.keys) << c.terminal;
    // Literal numbers pin the codes, which run along the rows of the keyboard and not the
    // alphabet: q, w, e and r are 0x110 to 0x113, while a is 0x11E.
    struct {
        char letter;
        int code;
    } alts[] = {{'q', 0x110}, {'p', 0x119}, {'a', 0x11E}, {'l', 0x126}, {'z', 0x12C},
                {'m', 0x132}, {'w', 0x111}, {'e', 0x112}, {'r', 0x113}, {'u', 0x116},
                {'s', 0x11F}, {'k', 0x125}, {'c', 0x12E}, {'n', 0x131}};
    for (const auto& a : alts)
        EXPECT_EQ(altKeyFor(a.letter), a.code) << a.letter;
}

TEST(KeyDecoderTest, HeldBytesWaitForTheRestOfTheirSequence) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.holding());
    // A held Esc may still begin a sequence, so next() reports no key and must keep the byte for
    // later.
    EXPECT_EQ(decoder.next(), 0);
    decoder.feed("[");
    EXPECT_EQ(decoder.next(), 0);
    decoder.feed("5");
    EXPECT_EQ(decoder.next(), 0);
    // The tilde completes ESC [ 5 ~, and the x after it is a key of its own.
    decoder.feed("~x");
    EXPECT_EQ(decoder.next(), KEY_PGUP);
    EXPECT_EQ(decoder.next(), 'x');
    EXPECT_FALSE(decoder.holding());
    decoder.feed("\xC3");
    EXPECT_EQ(decoder.next(), 0);
    decoder.feed("\xA9");
    EXPECT_EQ(decoder.next(), KEY_UNICODE + 0xE9);
    // A lone Esc that timed out, then a letter: two keys, not Alt.
    decoder.feed("\x1b");
    // Must come before the m is fed: the same two bytes without it would give KEY_ALT_M.
    decoder.expire();
    decoder.feed("m");
    EXPECT_EQ(decoder.next(), KEY_ESC);
    EXPECT_EQ(decoder.next(), 'm');
}

// The end of a read with nothing more waiting decides a lone Esc without the delay; the start
// of a longer sequence still waits for its rest.
TEST(KeyDecoderTest, ALoneEscAtTheEndOfAReadNeedsNoDelay) {
    const struct {
        const char* bytes;
        std::vector<int> keys;
        // Whether bytes are still held once the ready keys have been taken.
        bool holding;
    } cases[] = {
        {"\x1b", {KEY_ESC}, false},
        {"q\x1b", {'q', KEY_ESC}, false},
        {"\x1b[A\x1b", {KEY_UP, KEY_ESC}, false},
        {"\x1b\x1b", {KEY_ESC, KEY_ESC}, false},
        {"\x1b[", {}, true},
        {"\x1bO", {}, true},
        {"\x1b[1;5", {}, true},
        {"\xC3", {}, true},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        decoder.feed(c.bytes);
        // Unlike expire(), this leaves ESC [ and ESC O waiting. In the test above, expire() turns
        // those into nothing and KEY_ALT_O.
        decoder.settle();
        std::vector<int> keys;
        while (int key = decoder.next())
            keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.bytes;
        EXPECT_EQ(decoder.holding(), c.holding) << c.bytes;
    }
}

TEST(KeyDecoderTest, AnyBytesDecodeWithoutCrashingOrHoldingForever) {
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        KeyDecoder decoder(round % 2 == 0);
        std::string bytes;
        int length = int(random() % 64);
        for (int i = 0; i < length; ++i) {
            uint32_t r = random();
            bytes += (r % 4 == 0)   ? '\x1b'
                     : (r % 4 == 1) ? char('[' + (r >> 8) % 3)
                                    : char(r >> 16);
        }
        decoder.feed(bytes);
        decoder.expire();
        while (int key = decoder.next()) {
            ASSERT_GT(key, 0);
            if (key > 0x1FF) {
                // Only a decoded character lies above the codes of keys without one.
                ASSERT_TRUE(round % 2 == 0);
                ASSERT_NE(keyCharacter(key), 0u) << key;
            }
        }
        // After expire() and a full drain nothing may be left, or later input would be joined to
        // stale bytes.
        EXPECT_FALSE(decoder.holding());
    }
}
} // namespace

namespace {
TEST(KeyDecoderTest, ALargePasteDecodesEveryCharacter) {
    KeyDecoder decoder;
    std::string paste(1 << 20, 'p');
    paste[1000] = '\x1b';
    paste[1001] = '[';
    paste[1002] = 'B';
    decoder.feed(paste);
    int keys = 0, downs = 0;
    while (int key = decoder.next()) {
        ++keys;
        downs += key == KEY_DOWN;
    }
    // The three bytes ESC [ B become one key, so 1048576 bytes give 1048574 keys. No expire() is
    // needed because the input ends in plain letters.
    EXPECT_EQ(keys, (1 << 20) - 2);
    EXPECT_EQ(downs, 1);
}
} // namespace
