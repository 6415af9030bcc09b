/*
 * Checks how header lines become an ArticleHeader: subject clean-up, author name, message id and
 * date each in a table of their own, then whole headers read from an open file. The fixture writes
 * a message, sets the file's modification time as its arrival, and compares expiries relative to
 * that. An expiry combines the arrival, the default and maximum days of the listed groups, and an
 * Expires line that comes after Newsgroups. Dates are read in the local time zone, so tests that
 * compare them set a fixed one first. The last test covers NullableText, where no text and an
 * empty text are different states.
 */
#include "store/article_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store_test_support.h"

using namespace storetest;

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(NormaliseSubject, Table) {
    // "<None>" stands only for input made up of blanks and control characters; a subject emptied
    // by dropping its prefix, as with "Re: ", stays empty. A prefix needs its colon but no blank
    // after it, whereas a trailing "(re:" remark is cut only when a blank follows: "word (Re:
    // other)" loses it and "word (re:other)" does not.
    const TextCase cases[] = {
        // Nothing but blanks and control characters.
        {"", "<None>"},
        {"   \t ", "<None>"},
        {"\x01\x02", "<None>"},
        // Reply prefixes in any case, with or without counts, then blank runs collapsed.
        {"Re: Re: two  words ", "two words"},
        {"Re:Re^2: RE: x", "x"},
        {"re^12:hello", "hello"},
        {"Re: ", ""},
        {"Reply: x", "Reply: x"},
        {"Re x", "Re x"},
        // Trailing remarks.
        {"New version (was: old one)", "New version"},
        {"New version (Was old one)", "New version"},
        {"word (Re: other)", "word"},
        {"word (re^2: other)", "word"},
        {"word (re:other)", "word (re:other)"},
        {"word (wasn't me)", "word (wasn't me)"},
        {"x ( was: y)", "x ("},
        {"(was: at start) tail", "(was: at start) tail"},
        {"a (b) (was: c)", "a (b)"},
        // Control characters inside become one blank; high bytes stay.
        {"a\t\x01 b", "a b"},
        {"caf\xe9  ol\xe9", "caf\xe9 ol\xe9"},
        {"  leading", "leading"},
    };
    for (const TextCase& c : cases) {
        char buffer[128];
        normaliseSubject(buffer, sizeof buffer, c.input);
        EXPECT_STREQ(buffer, c.expected) << "input: " << c.input;
    }
}

TEST(NormaliseSubject, CutsToBufferAndDropsOneTrailingBlank) {
    std::string longSubject(300, 'x');
    char buffer[128];
    normaliseSubject(buffer, sizeof buffer, longSubject.c_str());
    EXPECT_EQ(std::string(buffer), std::string(127, 'x'));

    // Four characters fit beside the NUL. "abc def" is cut to "abc " and then loses the blank; in
    // the next call the run of blanks shrinks to one, which is dropped as well.
    char small[5];
    normaliseSubject(small, sizeof small, "abc def");
    EXPECT_STREQ(small, "abc");
    normaliseSubject(small, sizeof small, "ab    ");
    EXPECT_STREQ(small, "ab");
}

TEST(ExtractAuthorName, Table) {
    // The name comes from parentheses, from quotes, or from the text before "<", and an unclosed
    // parenthesis or quote runs to the end. When that gives nothing, as with "()" or a leading
    // "<", the whole input is used. The blank before "<" stays. The buffer of 20 keeps 19
    // characters, hence "someone.long@exampl".
    const TextCase cases[] = {
        {"jo@example.com (Jo Bloggs)", "Jo Bloggs"},
        {"jo@example.com (Jo Bloggs", "Jo Bloggs"},
        {"\"Jo Bloggs\" <jo@example.com>", "Jo Bloggs"},
        {"\"Jo", "Jo"},
        {"Jo Bloggs <jo@example.com>", "Jo Bloggs "},
        {"someone.long@example.com", "someone.long@exampl"},
        {"<jo@example.com>", "<jo@example.com>"},
        {"() x", "() x"},
        {"", ""},
        {"a@b (A very long name indeed here)", "A very long name in"},
    };
    for (const TextCase& c : cases) {
        char buffer[20];
        extractAuthorName(buffer, sizeof buffer, c.input);
        EXPECT_STREQ(buffer, c.expected) << "input: " << c.input;
    }
}

TEST(ExtractMessageId, Table) {
    struct Case {
        std::string input;
        const char* expected; // null: no Message-ID
    };
    // The first character is dropped whatever it is, so "xabc>tail" gives "abc"; the id then runs
    // to ">" or to the end. Nothing between the brackets counts as no id, and so does anything
    // longer than 32767 characters.
    const Case cases[] = {
        {"<abc@host>", "abc@host"},
        {"<abc@host", "abc@host"},
        {"<>", nullptr},
        {"<", nullptr},
        {"", nullptr},
        {"xabc>tail", "abc"},
        {"<" + std::string(32767, 'a') + ">", ""},
        {"<" + std::string(32768, 'a') + ">", nullptr},
    };
    for (const Case& c : cases) {
        NullableText id = extractMessageId(c.input.c_str());
        // Three kinds of expectation: null means no id, a text is compared exactly, and an empty
        // text marks the longest accepted id, of which only the length is checked.
        if (!c.expected)
            EXPECT_FALSE(id) << c.input.substr(0, 20);
        else if (*c.expected)
            EXPECT_STREQ(id.get(), c.expected);
        else
            EXPECT_EQ(std::strlen(id.get()), 32767u);
    }
}

TEST(ParseDate, Table) {
    FixedTimeZone zone("UTC0");
    struct Case {
        const char* text;
        int64_t expected;
    };
    // A time counts only with its seconds: "13:05" falls back to midnight, 47100 seconds before
    // 13:05:00. Weekdays and zones are ignored, so "+0500" still gives 0, and an unknown month is
    // taken as January. A missing month or year gives -1.
    const Case cases[] = {
        {"Tue, 5 Jul 1994 13:05:00 GMT", 773413500},
        {"5 Jul 94 13:05:00", 773413500},
        {"5 jUL 1994", 773366400},
        {"5 Jul 1994 13", 773366400},
        {"5 Jul 1994 13:05", 773366400},
        {"1 Xyz 1970 00:00:10", 10},
        {"1 Jan 1970 00:00:00 +0500", 0},
        {"no digits here", -1},
        {"", -1},
        {"5", -1},
        {"5 Jul", -1},
        {"31 Dec 1999 23:59:59", 946684799},
        {"1 Feb 2001 00:00:00", 980985600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDate(c.text), c.expected) << c.text;
}

TEST(ParseDate, UsesLocalTimeZone) {
    FixedTimeZone zone("EST5");
    // EST5 lies five hours west of UTC and has no summer time, so 13:05 local is 18:05 UTC. The
    // "GMT" in the text changes nothing.
    EXPECT_EQ(parseDate("5 Jul 1994 13:05:00 GMT"), 773413500 + 5 * 3600);
}

TEST(ParseDate, HugeNumbersDoNotCrash) {
    FixedTimeZone zone("UTC0");
    // The results are not looked at; the calls only have to return for such input.
    parseDate("99999999999999999999 Jan 99999999999999 99999999:9999999:99999999");
    parseDate("-5 Jan -1900 -1:-1:-1");
    SUCCEED();
}

class ParseHeaderTest : public ::testing::Test {
  protected:
    // The two numbers are the default and maximum days. A maximum of 0 means no limit, and junk
    // supplies the default when no listed group is known.
    ParseHeaderTest() {
        groups.append(makeGroup("comp.lang.c", "clc", 14, 30));
        groups.append(makeGroup("alt.test", "at", 3, 0));
        groups.append(makeGroup("junk", "junk", 2, 0));
    }

    // Parses `text` written to a file whose modification time is `arrival`.
    std::unique_ptr<ArticleHeader> parse(const std::string& text, const NewsgroupList& list,
                                         std::string* rest = nullptr) {
        std::string path = dir / "message";
        writeFile(path, text);
        // Has to follow the write, which sets the modification time itself; the parser takes the
        // arrival from the file.
        setModificationTime(path, arrival);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        auto header = parseHeader(file, list);
        // The caller still owns the open file. What can be read from here on shows where the
        // parser stopped, which should be just past the blank line.
        if (rest) {
            rest->clear();
            int c;
            while ((c = std::fgetc(file)) != EOF)
                *rest += char(c);
        }
        std::fclose(file);
        return header;
    }

    TempDir dir;
    NewsgroupList groups;
    long arrival = 800000000;
};

TEST_F(ParseHeaderTest, TakesFirstOccurrencesAndStopsAtBlankLine) {
    std::string rest;
    auto h = parse("From: jo@example.com (Jo)\n"
                   "Subject: Re: Hello   world\n"
                   "Subject: second\n"
                   "Message-ID: <id1@host>\n"
                   "References: <a@x> <b@y>\n"
                   "Newsgroups: comp.lang.c\n"
                   "To: \t  someone@example.com\n"
                   "X-Status: D\n"
                   "\n"
                   "Body line\n",
                   groups, &rest);
    EXPECT_STREQ(h->author, "Jo");
    // The first Subject wins over the later one, with its "Re:" removed and its blanks collapsed.
    EXPECT_STREQ(h->subject, "Hello world");
    EXPECT_STREQ(h->messageId.get(), "id1@host");
    // The angle brackets are removed from each id, and the blank between them stays.
    EXPECT_STREQ(h->references.get(), "a@x b@y");
    EXPECT_STREQ(h->newsgroups.get(), "comp.lang.c");
    EXPECT_STREQ(h->to.get(), "someone@example.com");
    EXPECT_EQ(h->status, 'D');
    EXPECT_EQ(h->crossPosted, 0);
    EXPECT_EQ(h->expiry, arrival + 14 * 86400);
    EXPECT_EQ(rest, "Body line\n");
}

TEST_F(ParseHeaderTest, DefaultsWhenFieldsAreMissing) {
    auto h = parse("Received: whatever\n", groups);
    // A missing Subject leaves an empty text, not the "<None>" that an empty subject turns into.
    // Author and subject are empty here, while the four optional texts are null.
    EXPECT_STREQ(h->subject, "");
    EXPECT_STREQ(h->author, "");
    EXPECT_FALSE(h->messageId);
    EXPECT_FALSE(h->references);
    EXPECT_FALSE(h->newsgroups);
    EXPECT_FALSE(h->to);
    EXPECT_EQ(h->status, ' ');
    EXPECT_EQ(h->expiry, arrival + 2 * 86400); // junk
}

TEST_F(ParseHeaderTest, StatusLetters) {
    // U is stored as a blank, the same as no status at all. The field name matches in any case but
    // needs a blank or tab after its colon, and the first such line wins.
    EXPECT_EQ(parse("X-Status: U\n\n", groups)->status, ' ');
    EXPECT_EQ(parse("X-Status: R\n\n", groups)->status, 'R');
    EXPECT_EQ(parse("x-status:\tN\n\n", groups)->status, 'N');
    EXPECT_EQ(parse("X-Status:R\n\n", groups)->status, ' ');
    EXPECT_EQ(parse("X-Status: O\nX-Status: D\n\n", groups)->status, 'O');
}

TEST_F(ParseHeaderTest, CrossPostedTakesLargestExpiriesOfListedGroups) {
    auto h = parse("Newsgroups: unknown.group,alt.test\n\n", groups);
    // Two names make an article cross-posted even when one of them is not in the list; the unknown
    // name adds nothing to the expiry.
    EXPECT_EQ(h->crossPosted, 1);
    EXPECT_EQ(h->expiry, arrival + 3 * 86400);

    h = parse("Newsgroups: alt.test,comp.lang.c\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 14 * 86400);

    // Blanks are part of the names.
    h = parse("Newsgroups: alt.test, comp.lang.c\n\n", groups);
    // " comp.lang.c" with its leading blank is not found, so only the 3 days of alt.test count and
    // not the 14.
    EXPECT_EQ(h->expiry, arrival + 3 * 86400);

    h = parse("Newsgroups: nowhere\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 2 * 86400);
}

TEST_F(ParseHeaderTest, NoJunkGroupExpiresAtArrival) {
    NewsgroupList bare;
    bare.append(makeGroup("alt.test", "at", 3, 0));
    // With neither a known group nor junk there are no days to add.
    EXPECT_EQ(parse("Subject: x\n\n", bare)->expiry, arrival);
    EXPECT_EQ(parse("Newsgroups: none\n\n", bare)->expiry, arrival);
}

TEST_F(ParseHeaderTest, ExpiresIsBoundedByTheMaximum) {
    FixedTimeZone zone("UTC0");
    // comp.lang.c: 14 days default, 30 days maximum. Arrival 800000000 is 1995-05-09.
    auto h = parse("Newsgroups: comp.lang.c\nExpires: 1 Jan 2030 00:00:00\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 30 * 86400);

    // 1 June is nearly 23 days after arrival, between the default of 14 and the maximum of 30, so
    // the date is used as it stands. The date in 2030 above was cut back to 30 days.
    h = parse("Newsgroups: comp.lang.c\nExpires: 1 Jun 1995 00:00:00\n\n", groups);
    EXPECT_EQ(h->expiry, 801964800);

    // Earlier than the default: no change.
    h = parse("Newsgroups: comp.lang.c\nExpires: 10 May 1995 00:00:00\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 14 * 86400);

    // No limit in alt.test.
    h = parse("Newsgroups: alt.test\nExpires: 1 Jan 2030 00:00:00\n\n", groups);
    EXPECT_EQ(h->expiry, 1893456000);

    // Unreadable date: ignored.
    h = parse("Newsgroups: alt.test\nExpires: never\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 3 * 86400);

    // Newsgroups after Expires overwrites it; without Newsgroups, Expires does not count.
    h = parse("Expires: 1 Jan 2030 00:00:00\nNewsgroups: alt.test\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 3 * 86400);
    h = parse("Expires: 1 Jan 2030 00:00:00\n\n", groups);
    EXPECT_EQ(h->expiry, arrival + 2 * 86400);
}

TEST_F(ParseHeaderTest, LongLinesAndNoBlankLine) {
    std::string subject(5000, 'y');
    std::string references = "References: ";
    for (int i = 0; i < 400; ++i)
        references += "<id" + std::to_string(i) + "@host> ";
    std::string rest;
    auto h = parse("Subject: " + subject + "\n" + references + "\nFrom: a@b", groups, &rest);
    // A line of 5000 letters has to be consumed whole although only 127 are kept; a leftover piece
    // would be read as another header line.
    EXPECT_EQ(std::string(h->subject), std::string(127, 'y'));
    // Takes off the 12 characters of "References: " and two brackets for each of the 400 ids. The
    // blank after the last id is still counted.
    EXPECT_EQ(std::strlen(h->references.get()), references.size() - 12 - 800);
    // The last line has neither a newline nor a blank line after it and is still parsed.
    EXPECT_STREQ(h->author, "a@b");
    EXPECT_EQ(rest, "");
}

TEST_F(ParseHeaderTest, ContinuationLinesAreNotJoined) {
    auto h = parse("Subject: first\n part\nTo:\n\n", groups);
    EXPECT_STREQ(h->subject, "first");
    EXPECT_FALSE(h->to); // "To:" without a blank is not the field
}

} // namespace

namespace {

TEST(NullableText, CopiesOfEverySizeAndMoves) {
    // Either side of the largest pooled size, and a text with a NUL inside, which every reader
    // sees end there.
    const std::string cases[] = {"",
                                 "a",
                                 std::string(63, 'x'),
                                 std::string(64, 'y'),
                                 std::string(300, 'z'),
                                 std::string("ab\0cd", 5)};
    for (const std::string& c : cases) {
        NullableText text;
        EXPECT_FALSE(text);
        text.assign(c.data(), c.size());
        // An assigned empty text is present, unlike the unassigned object above.
        ASSERT_TRUE(text);
        // Going through c_str() cuts the expected text at its first NUL, so "ab\0cd" is expected
        // to read as "ab".
        EXPECT_EQ(std::string(text.get()), std::string(c.c_str())) << c.size();
        // The source is the object's own storage, so assign must not release or overwrite it
        // before copying.
        text.assign(text.get()); // from its own text
        EXPECT_EQ(std::string(text.get()), std::string(c.c_str()));
        NullableText moved(std::move(text));
        // Moving has to leave the source without a text; the later lines reuse the same two
        // objects and rely on that.
        EXPECT_FALSE(text);
        EXPECT_EQ(std::string(moved.get()), std::string(c.c_str()));
        text = std::move(moved);
        EXPECT_FALSE(moved);
        text.reset();
        EXPECT_FALSE(text);
    }
}

} // namespace
