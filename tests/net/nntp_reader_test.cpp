/*
 * Plays scripted server bytes through a MemoryTransport into an NntpReader and checks what comes
 * out. Status lines and dot-ended blocks are read from one stream, so each read must stop exactly
 * where the next answer begins. The last test goes the other way: wireArticle makes the sent form
 * of an article, and the reader turns it back.
 */
#include "net/nntp_reader.h"

#include <gtest/gtest.h>

#include "net/nntp_post.h"
#include "tests/net/memory_transport.h"

namespace {

// A status line is exactly three digits in range, then an optional blank and text, and it must be
// ended by a line feed within maxStatusLine. The text comes back without the line end.
TEST(NntpReader, StatusLines) {
    struct Case {
        std::string bytes;
        bool ok;
        int code;
        std::string text;
    } cases[] = {
        {"200 news.example ready\r\n", true, 200, "news.example ready"},
        {"205\r\n", true, 205, ""},
        {"211 3 1 3 test.one\n", true, 211, "3 1 3 test.one"}, // a bare LF is taken too
        {"480 \r\n", true, 480, ""},
        // Not status lines: the stream cannot be trusted after them.
        {"20 short\r\n", false, 0, ""},
        {"2000 four digits\r\n", false, 0, ""},
        {"600 out of range\r\n", false, 0, ""},
        {"abc\r\n", false, 0, ""},
        {"\r\n", false, 0, ""},
        {"200 no line end", false, 0, ""},
        {"", false, 0, ""},
        {"200 " + std::string(NntpReader::maxStatusLine, 'x') + "\r\n", false, 0, ""},
    };
    for (const Case& c : cases) {
        // With one byte per read, the CR and its LF arrive apart, and so do the digits of the
        // code; the result must not depend on how the stream is cut.
        for (size_t chunk : {size_t(1), size_t(3), size_t(1 << 20)}) {
            SCOPED_TRACE(c.bytes.substr(0, 40) + " / chunk " + std::to_string(chunk));
            MemoryTransport transport(c.bytes, chunk);
            NntpReader reader(transport);
            NntpReply reply;
            std::string error;
            EXPECT_EQ(reader.readReply(reply, error), c.ok) << error;
            if (!c.ok) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            EXPECT_EQ(reply.code, c.code);
            EXPECT_EQ(reply.text, c.text);
        }
    }
}

// A lone dot ends the block and is not part of the text. Any other line that begins with a dot
// loses one: "..." becomes "..".
TEST(NntpReader, BlocksAreUnstuffedWithLineFeeds) {
    struct Case {
        std::string wire, text;
    } cases[] = {
        {".\r\n", ""},
        {"Subject: s\r\n\r\nbody\r\n.\r\n", "Subject: s\n\nbody\n"},
        {"..\r\n...\r\n..x\r\n.\r\n", ".\n..\n.x\n"},
        {"a\rb\r\n.\r\n", "a\rb\n"},   // a CR inside a line stays
        {"a\n.\n", "a\n"},             // bare LF line ends
        {"a\r\n.\r\nnext\r\n", "a\n"}, // what follows is the next answer's
        {std::string(100000, 'y') + "\r\n.\r\n", std::string(100000, 'y') + "\n"},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(1), size_t(7), size_t(1 << 20)}) {
            SCOPED_TRACE(c.wire.substr(0, 30));
            MemoryTransport transport(c.wire, chunk);
            NntpReader reader(transport);
            std::string text, error;
            // The bound of 1 << 20 lies well above the longest row, 100,001 characters, so no row
            // may end as TooLarge.
            EXPECT_EQ(reader.readBlock(text, 1 << 20, error), NntpReader::Block::Whole) << error;
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(NntpReader, OversizedBlocksAreDroppedAndTheStreamStaysInStep) {
    std::string big = std::string(5000, 'z') + "\r\n";
    // The first line fits within 6000 and the second goes past it. The reader must then drop what
    // it had and still read on to the final dot, or the 211 line would be taken for article text.
    MemoryTransport transport(big + big + ".\r\n211 0 0 0 next\r\n");
    NntpReader reader(transport);
    std::string text, error;
    EXPECT_EQ(reader.readBlock(text, 6000, error), NntpReader::Block::TooLarge);
    EXPECT_TRUE(text.empty());
    NntpReply reply;
    ASSERT_TRUE(reader.readReply(reply, error)) << error;
    EXPECT_EQ(reply.code, 211);
}

// Failed, unlike TooLarge, means the end of the block was not reached. The last row does have its
// final dot, but its 604 bytes of lines pass the discard limit of 500 before it.
TEST(NntpReader, EndlessOrCutBlocksFail) {
    struct Case {
        std::string wire;
        size_t discardLimit;
    } cases[] = {
        {"line\r\nanother\r\n", 1 << 20}, // cut before the final dot
        {"line\r\n.", 1 << 20},           // cut inside the final line
        {std::string(3000, 'q'), 1000},   // one line beyond every bound
        {std::string(300, 'q') + "\r\n" + std::string(300, 'q') + "\r\n.\r\n", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 20));
        MemoryTransport transport(c.wire, 64);
        NntpReader reader(transport);
        std::string text, error;
        EXPECT_EQ(reader.readBlock(text, 100, error, c.discardLimit), NntpReader::Block::Failed);
        EXPECT_FALSE(error.empty());
    }
}

// ESC, 0x01 and 0xFF each turn into one question mark. The limit counts the text alone: with 4,
// the result is four letters plus the three dots.
TEST(NntpReader, ServerTextIsShownPrintableAndShort) {
    EXPECT_EQ(printableText("ok \033[2Jbad\x01\xff"), "ok ?[2Jbad??");
    EXPECT_EQ(printableText(std::string(10, 'a'), 4), "aaaa...");
}

// LF and CRLF both go out as CRLF, a missing last line end is added, and a dot at the start of a
// line is doubled so that it cannot end the article early: "..two" goes out as "...two".
TEST(WireArticle, LineEndsAndDotsAsTheProtocolWants) {
    struct Case {
        std::string text, wire;
    } cases[] = {
        {"A: b\n\nbody\n", "A: b\r\n\r\nbody\r\n.\r\n"},
        {"A: b\r\n\r\n.\r\n", "A: b\r\n\r\n..\r\n.\r\n"},
        {"A: b\n\n.hidden\n..two\n", "A: b\r\n\r\n..hidden\r\n...two\r\n.\r\n"},
        {"A: b\n\nno final line end", "A: b\r\n\r\nno final line end\r\n.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wireArticle(c.text), c.wire) << c.text;
    // What goes out reads back as it was, line ends aside.
    MemoryTransport transport(wireArticle(cases[2].text));
    NntpReader reader(transport);
    std::string text, error;
    ASSERT_EQ(reader.readBlock(text, 1000, error), NntpReader::Block::Whole);
    // This holds for the third case because it uses bare line feeds and ends with one; the CRLF
    // case would come back with LF only.
    EXPECT_EQ(text, cases[2].text);
}

} // namespace
