// Charset conversion and HTML text, as tables of cases.
#include <gtest/gtest.h>

#include "mime/charset.h"
#include "mime/html_text.h"

namespace {

// Every row must end as Utf8 text, whatever charset it came from. To add a charset, add a row with
// its label, some bytes in it and the same characters in UTF-8. The three Japanese encodings all
// spell U+3042, so their rows can be checked against each other; the ISO-2022-JP one needs its
// escape sequences, since between them the bytes are plain ASCII $ and ".
TEST(Charset, ConvertsTheCharsetsMailUses) {
    struct Case {
        const char* charset;
        const char* bytes;
        const char* utf8;
    } cases[] = {
        {"UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"ISO-8859-2", "\xB1", "\xC4\x85"},
        {"iso-8859-5", "\xB0", "\xD0\x90"},
        {"iso-8859-7", "\xE1", "\xCE\xB1"},
        {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
        {"windows-1250", "\x8A", "\xC5\xA0"},
        {"windows-1251", "\xC0", "\xD0\x90"},
        {"windows-1252", "\x80", "\xE2\x82\xAC"},
        {"windows-1258", "\xD2", "\xCC\x89"},
        {"KOI8-R", "\xC1", "\xD0\xB0"},
        {"koi8-u", "\xA4", "\xD1\x94"},
        {"ISO-2022-JP", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
        {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
        {"EUC-JP", "\xA4\xA2", "\xE3\x81\x82"},
        {"EUC-KR", "\xB0\xA1", "\xEA\xB0\x80"},
        {"GB2312", "\xC4\xE3", "\xE4\xBD\xA0"},
        {"GBK", "\x81\x40", "\xE4\xB8\x82"},
        {"GB18030", "\xC4\xE3", "\xE4\xBD\xA0"},
        {"Big5", "\xA4\xA4", "\xE4\xB8\xAD"},
        // A label wider than its text: ISO-8859-1 mail often carries windows-1252 quotes.
        {"iso-8859-1", "\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
    };
    for (const Case& c : cases) {
        DecodedText text = decodeCharset(c.bytes, c.charset);
        EXPECT_EQ(text.form, TextForm::Utf8) << c.charset;
        EXPECT_EQ(text.text, c.utf8) << c.charset;
    }
}

// Damage costs only the bytes concerned: each bad piece becomes one U+FFFD and the text around it
// stays.
TEST(Charset, BytesThatDoNotConvertBecomeReplacementCharacters) {
    EXPECT_EQ(decodeCharset("a\xFF"
                            "b",
                            "utf-8")
                  .text,
              "a\xEF\xBF\xBD"
              "b");
    // 0x82 opens a two-byte character and the input ends there, so the lone lead byte gives one
    // replacement, not an empty result. The EUC-JP line below does the same after a good
    // character.
    EXPECT_EQ(decodeCharset("\x82", "Shift_JIS").text, "\xEF\xBF\xBD");
    EXPECT_EQ(decodeCharset("x\xA4", "EUC-JP").text, "x\xEF\xBF\xBD");
}

// A null, empty, us-ascii or unknown charset leads to the same test of the bytes. C3 B6 is
// well-formed UTF-8 and gives Utf8; a lone F6 is not and gives EightBit.
TEST(Charset, WithoutAUsableCharsetUtf8IsReadAndEightBitKept) {
    struct Case {
        const char* charset;
        const char* bytes;
        TextForm form;
    } cases[] = {
        {nullptr, "plain", TextForm::Utf8},
        {nullptr, "Malm\xC3\xB6", TextForm::Utf8},
        {nullptr, "Malm\xF6", TextForm::EightBit},
        {"", "Malm\xF6", TextForm::EightBit},
        {"us-ascii", "Malm\xF6", TextForm::EightBit},
        {"us-ascii", "Malm\xC3\xB6", TextForm::Utf8},
        {"x-no-such-charset", "Malm\xF6", TextForm::EightBit},
        {"x-no-such-charset", "Malm\xC3\xB6", TextForm::Utf8},
    };
    for (const Case& c : cases) {
        DecodedText text = decodeCharset(c.bytes, c.charset);
        // The form is the only sign that the text is not UTF-8, because the bytes are handed back
        // unchanged either way.
        EXPECT_EQ(text.form, c.form) << c.bytes;
        EXPECT_EQ(text.text, c.bytes); // kept as they stand
    }
}

// White space runs shrink to one blank and the ends are trimmed, except inside pre; a no-break
// space is kept even at the end. Paragraphs are set apart by an empty line, while br gives a
// single line feed. A > inside a quoted attribute does not close the tag, so "swordfish" must not
// leak into the text. Unknown entities and a bare & stay as written.
TEST(HtmlText, Table) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>Hello <b>world</b></p>", "Hello world"},
        {"a<br>b", "a\nb"},
        {"<p>one</p><p>two</p>", "one\n\ntwo"},
        {"<style>p{x:1}</style><SCRIPT>x<y</SCRIPT>shown", "shown"},
        {"caf&eacute; &amp; &#8364; &#x41; &nbsp;", "caf\xC3\xA9 & \xE2\x82\xAC A \xC2\xA0"},
        {"&unknown; &", "&unknown; &"},
        {"<input value=\"a>swordfish\">hunter2", "hunter2"},
        {"<!-- hidden -->seen", "seen"},
        {"<pre>a  b\n c</pre>", "a  b\n c"},
        {"<ul><li>x<li>y</ul>", "* x\n* y"},
        {"  lots   of\n\n  space ", "lots of space"},
        // Damaged: unclosed tag, unclosed comment, unclosed script.
        {"text <b", "text"},
        {"a<!-- never", "a"},
        {"a<script>never", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlToText(c.html), c.text) << c.html;
}

} // namespace
