/*
 * Imports messages into a temporary store and reads them back, mostly through the store's own
 * reader, so that what the importer writes is checked against what the reader understands. The
 * tests cover the area formats, numbering, shared subject and author texts, duplicates, expiry
 * dates and the expiry run. Store keeps its directory and options from one run to the next, and
 * tests move its clock or change its limits between runs. Where exact bytes matter, the index
 * files are compared directly or rewritten with the importer's own decoder and encoder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "format/index_file.h"
#include "import/importer.h"
#include "import_test_support.h"
#include "store/usrgroup.h"

using namespace importtest;

namespace {

// An empty refs or extra leaves that header line out. The text depends on the arguments alone, so
// a test can call this again to get the expected text of a stored article.
std::string article(const std::string& id, const std::string& groups, const std::string& subject,
                    const std::string& from, const std::string& refs = "",
                    const std::string& extra = "") {
    std::vector<std::string> header = {"From: " + from, "Newsgroups: " + groups,
                                       "Subject: " + subject, "Message-ID: <" + id + ">"};
    if (!refs.empty()) header.push_back("References: " + refs);
    if (!extra.empty()) header.push_back(extra);
    return message(header, "Body of " + id + "\n");
}

// A packet directory with one news area in rnews form and one mail area in mbox form.
void writePacket(const std::string& dir, const std::vector<std::string>& news,
                 const std::vector<std::string>& mail) {
    // The first field with ".MSG" added is the name of the area's message file.
    writeFile(dir + "/AREAS", "0000001\tcomp.lang.c\tun\n0000002\tEmail\tmn\n");
    writeFile(dir + "/0000001.MSG", rnews(news));
    writeFile(dir + "/0000002.MSG", importtest::mbox(mail));
}

// One thread with the forms that matter to the index: replies with one and with two "Re: ", a
// cross-post, and authors written both as "Name <address>" and as "address (Name)".
std::vector<std::string> threadArticles() {
    return {article("1@x", "comp.lang.c", "Pointers", "Ann <ann@x.org>"),
            article("2@y", "comp.lang.c,comp.std.c", "Re: Pointers", "bob@y.org (Bob)", "<1@x>"),
            article("3@x", "comp.lang.c", "Re: Re: Pointers", "Ann <ann@x.org>", "<1@x> <2@y>")};
}

} // namespace

TEST(ImportRoundTrip, PacketReadsBackThroughTheStore) {
    Store store;
    TempDir packet;
    // The first mail has a body line that begins with "From ", which a mailbox file could mistake
    // for the start of a new message.
    writePacket(packet.path(), threadArticles(),
                {message({"From: Carl <c@z>", "Subject: Hello"}, "From here on\n"),
                 message({"From: Dora <d@z>", "Subject: Again", "X-Status: R"}, "hi\n")});
    ASSERT_TRUE(store.run({{Kind::Packet, packet.path()}})) << store.error;
    EXPECT_EQ(store.warnings(), "");
    EXPECT_EQ(summaryLine(store.summary),
              "imported 3 articles into 2 groups, 2 mail messages, 0 duplicates skipped");

    ReadGroup clc = readGroup(store.kelp, "comp.lang.c");
    ASSERT_TRUE(clc.found);
    ASSERT_EQ(clc.entries.size(), 3u);
    EXPECT_EQ(clc.min, 1u);
    EXPECT_EQ(clc.max, 3u);
    // The store's clock stands at 1800000000; the default of 14 days puts the expiry at
    // 1801209600, which still fits a signed 32-bit number.
    const int32_t expiry = 1'800'000'000 + 14 * 86400;
    for (uint32_t i = 0; i < 3; ++i) {
        const ArticleHeader& e = *clc.entries[i];
        EXPECT_EQ(e.number, i + 1);
        // The leading "Re: " marks are taken off, so all three entries have the same subject.
        EXPECT_STREQ(e.subject.text(), "Pointers");
        EXPECT_EQ(e.expiry, expiry);
        EXPECT_EQ(e.crossPosted, i == 1 ? 1 : 0);
    }
    // One subject text for the thread, two authors: each written in full once.
    EXPECT_EQ(clc.subjectCount, 1u);
    EXPECT_EQ(clc.authorCount, 2u);
    EXPECT_STREQ(clc.entries[0]->author.text(), "Ann ");
    // Taken from the parentheses after the address. In the other form the name ends at the address
    // and keeps the blank before it, as in "Ann ".
    EXPECT_STREQ(clc.entries[1]->author.text(), "Bob");
    EXPECT_STREQ(clc.entries[1]->messageId.get(), "2@y");
    EXPECT_STREQ(clc.entries[2]->references.get(), "1@x 2@y");
    // An article without a References header has a null pointer here, not an empty text.
    EXPECT_FALSE(clc.entries[0]->references);
    // The stored text is the whole article with its original header, including the "Re: " marks
    // that the index leaves out.
    EXPECT_EQ(articleText(store.kelp, *clc.entries[2]), threadArticles()[2]);

    ReadGroup csc = readGroup(store.kelp, "comp.std.c");
    ASSERT_EQ(csc.entries.size(), 1u);
    // Each group counts for itself: the same article is number 2 in comp.lang.c and number 1 here.
    EXPECT_EQ(csc.entries[0]->number, 1u);
    EXPECT_EQ(csc.entries[0]->crossPosted, 1);
    EXPECT_EQ(csc.entries[0]->offset, clc.entries[1]->offset); // one text for both groups

    NewsgroupList groups;
    groups.load(store.kelp + "/active");
    ASSERT_NE(groups.findByName("junk"), nullptr);
    // The active file gives the expiry in days; once loaded it is in seconds.
    EXPECT_EQ(groups.findByName("comp.lang.c")->defaultExpiry, 14u * 86400);
    EXPECT_EQ(groups.findByName("comp.lang.c")->maximumExpiry, 30u * 86400);

    // The INBOX, read by the store's header parser: new mail, unescaped From lines.
    FileHandle inbox(std::fopen((store.home + "/mail/INBOX").c_str(), "rb"));
    ASSERT_TRUE(inbox);
    std::vector<std::pair<std::string, char>> mail;
    uint32_t length;
    // Each message follows a four-byte length. A length that is zero or negative as a signed
    // number ends the loop, as does the end of the file.
    while (std::fread(&length, 4, 1, inbox.get()) == 1 && int32_t(length) > 0) {
        long start = std::ftell(inbox.get());
        auto header = parseHeader(inbox.get(), groups);
        mail.emplace_back(header->subject.text(), header->status);
        // The parser may stop anywhere in the message, so the next length is found from the
        // remembered start and not from the current position.
        std::fseek(inbox.get(), start + long(length), SEEK_SET);
    }
    // Both are new, although the second message came with "X-Status: R": with these options the
    // status from the mailbox is not taken over.
    EXPECT_EQ(mail, (std::vector<std::pair<std::string, char>>{{"Hello", 'N'}, {"Again", 'N'}}));
    // The text follows the blank line after the header directly, with no quoting mark left before
    // "From ".
    EXPECT_NE(readFile(store.home + "/mail/INBOX").find("\n\nFrom here on\n"), std::string::npos);
}

TEST(ImportRoundTrip, EveryAreaFormatIsRead) {
    std::string news = article("n@x", "misc.test", "News", "N <n@x>");
    std::string mail = message({"From: M <m@x>", "Subject: Mail"}, "text\n");
    struct Case {
        // The format letters as they stand in the third field of the AREAS line. The area keeps
        // the same name throughout, so the letters alone decide whether its messages are news or
        // mail.
        const char* encoding;
        std::string file;
        bool isMail;
    } cases[] = {
        {"un", rnews({news}), false},
        {"Bn", binaryRecords({news}), false},
        {"mn", importtest::mbox({mail}), true},
        {"Mn", "\1\1\1\1\n" + mail + "\1\1\1\1\n", true},
        {"bn", binaryRecords({mail}), true},
        {"bnn", binaryRecords({news}), false}, // the kind letter makes a binary area news
        {"uim", rnews({mail}), true},          // and an rnews area mail
    };
    for (const Case& c : cases) {
        // A new store for each case, as the news article has the same Message-ID in all of them
        // and would be skipped as a duplicate.
        Store store;
        TempDir packet;
        // Two more fields follow the format letters; they must be accepted without a warning.
        writeFile(packet / "AREAS", std::string("A1\tmisc.test\t") + c.encoding + "\tdesc\t1\n");
        writeFile(packet / "a1.msg", c.file); // any letter case of the file name is found
        ASSERT_TRUE(store.run({{Kind::Packet, packet.path()}})) << c.encoding << store.error;
        EXPECT_EQ(store.warnings(), "") << c.encoding;
        EXPECT_EQ(store.summary.articles, c.isMail ? 0u : 1u) << c.encoding;
        EXPECT_EQ(store.summary.mail, c.isMail ? 1u : 0u) << c.encoding;
    }
}

TEST(ImportRoundTrip, ZipPacketIsUnpackedPrivately) {
    Store store;
    TempDir work;
    writePacket(work / "p", threadArticles(), {});
    std::string zip = work / "packet.zip";
    // The cd puts the files at the top of the archive, with no directory in their names. The shell
    // expands *.MSG, as the pattern stands outside the quotes.
    std::string command = "cd '" + work.path() + "/p' && zip -q '" + zip + "' AREAS *.MSG";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(store.run({{Kind::Packet, zip}})) << store.error;
    EXPECT_EQ(store.summary.articles, 3u);
    EXPECT_EQ(readGroup(store.kelp, "comp.lang.c").entries.size(), 3u);
}

TEST(ImportRoundTrip, SecondImportAppendsWithBackReferences) {
    Store store;
    ASSERT_TRUE(store.run({{Kind::News, ""}}) == false); // no such file: a failed run
    TempDir dir;
    writeFile(dir / "1", article("1@x", "comp.lang.c", "Pointers", "Ann <ann@x.org>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "1"}})) << store.error;
    std::string index = store.kelp + "/index/comp.lang.c";
    std::string before = readFile(index);
    writeFile(dir / "2", article("2@y", "comp.lang.c", "Re: Pointers", "Ann <ann@x.org>", "<1@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "2"}})) << store.error;
    std::string after = readFile(index);
    // The old entries are untouched; the new one refers back to the texts already written.
    EXPECT_EQ(after.substr(8, before.size() - 8), before.substr(8));
    // The two zeros stand where a new entry would have its subject and author text: each names the
    // first text of its table. The Message-ID and the references follow in full.
    EXPECT_NE(after.find("0\n0\n2@y\n1@x\n"), std::string::npos);
    ReadGroup clc = readGroup(store.kelp, "comp.lang.c");
    ASSERT_EQ(clc.entries.size(), 2u);
    EXPECT_EQ(clc.entries[1]->number, 2u);
    EXPECT_EQ(clc.max, 2u);
    EXPECT_EQ(clc.subjectCount, 1u);
    EXPECT_EQ(clc.entries[1]->subject, clc.entries[0]->subject);
}

// Duplicates are judged for each group. The file "c" repeats an ID known in g.one but not in
// g.two, so it is filed in g.two and counts as imported; only "b" counts as a duplicate.
TEST(ImportRoundTrip, DuplicateMessageIdIsNotFiledTwice) {
    Store store;
    TempDir dir;
    writeFile(dir / "a", article("same@x", "g.one", "S", "A <a@x>"));
    writeFile(dir / "b", article("same@x", "g.one", "S", "A <a@x>"));
    writeFile(dir / "c", article("same@x", "g.one,g.two", "S", "A <a@x>"));
    // The counts below need "c" not to be read first: then "a" and "b" would both be duplicates
    // and only one article would be imported.
    ASSERT_TRUE(store.run({{Kind::News, dir.path()}})) << store.error;
    EXPECT_EQ(summaryLine(store.summary),
              "imported 2 articles into 2 groups, 0 mail messages, 1 duplicate skipped");
    EXPECT_EQ(readGroup(store.kelp, "g.one").entries.size(), 1u);
    EXPECT_EQ(readGroup(store.kelp, "g.two").entries.size(), 1u);
    // Again, in a later run: known from the index.
    ASSERT_TRUE(store.run({{Kind::News, dir / "a"}})) << store.error;
    EXPECT_EQ(store.summary.duplicates, 1u);
    EXPECT_EQ(readGroup(store.kelp, "g.one").entries.size(), 1u);
}

TEST(ImportRoundTrip, ExpiryFollowsTheGroupRulesAndExpiresHeader) {
    Store store;
    // With 10 and 20 days, an Expires date is used only if it falls between these two; an earlier
    // one is raised to the default and a later one cut to the maximum.
    store.options.defaults.defaultDays = 10;
    store.options.defaults.maximumDays = 20;
    const int64_t now = store.options.now;
    TempDir dir;
    // Expires dates are local time; TZ is fixed so the day is known.
    setenv("TZ", "UTC", 1);
    tzset();
    writeFile(dir / "1", article("1@x", "g.a", "plain", "A <a@x>"));
    writeFile(dir / "2", article("2@x", "g.a", "later", "A <a@x>", "",
                                 "Expires: 1 Feb 2027 00:00:00")); // within the maximum
    writeFile(dir / "3", article("3@x", "g.a", "too late", "A <a@x>", "",
                                 "Expires: 1 Jan 2030 00:00:00")); // beyond it
    writeFile(dir / "4", article("4@x", "g.a", "earlier", "A <a@x>", "",
                                 "Expires: 1 Jan 2000 00:00:00")); // before the default
    writeFile(dir / "5", message({"Subject: no groups", "Message-ID: <5@x>"}, "b\n"));
    ASSERT_TRUE(store.run({{Kind::News, dir.path()}})) << store.error;
    ReadGroup g = readGroup(store.kelp, "g.a");
    ASSERT_EQ(g.entries.size(), 4u);
    EXPECT_EQ(g.entries[0]->expiry, now + 10 * 86400);
    // This is 16 days and 16 hours after the store's clock, between the default and the maximum,
    // so the date is used as it stands.
    EXPECT_EQ(g.entries[1]->expiry, 1801440000); // 1 Feb 2027
    EXPECT_EQ(g.entries[2]->expiry, now + 20 * 86400);
    EXPECT_EQ(g.entries[3]->expiry, now + 10 * 86400);
    ReadGroup junk = readGroup(store.kelp, "junk");
    // An article without a Newsgroups header goes to junk, with the expiry that the defaults give.
    ASSERT_EQ(junk.entries.size(), 1u);
    EXPECT_EQ(junk.entries[0]->expiry, now + 10 * 86400);
    // News files are named after the day on which their articles expire, counted since 1970:
    // 1800864000 / 86400 gives 20843 in whole numbers.
    EXPECT_TRUE(exists(store.kelp + "/news/" + std::to_string((now + 10 * 86400) / 86400)));
}

TEST(ImportRoundTrip, KnownGroupsOnlyLeavesOtherGroupsOut) {
    Store store;
    TempDir dir;
    // Written before the first run, so the importer finds an existing active file with this
    // group's own 5 and 9 days.
    writeFile(store.kelp + "/active", "g.known g.known 5 9\n");
    writeFile(dir / "1", article("1@x", "g.known,g.other", "s", "A <a@x>"));
    writeFile(dir / "2", article("2@x", "g.other", "s", "A <a@x>"));
    store.options.defaults.knownGroupsOnly = true;
    ASSERT_TRUE(store.run({{Kind::News, dir.path()}})) << store.error;
    EXPECT_EQ(readGroup(store.kelp, "g.known").entries.size(), 1u);
    // The mark follows the Newsgroups header and not the places where the article was filed:
    // g.other did not get it, and it is still 1.
    EXPECT_EQ(readGroup(store.kelp, "g.known").entries[0]->crossPosted, 1);
    EXPECT_FALSE(readGroup(store.kelp, "g.other").found);
    ReadGroup junk = readGroup(store.kelp, "junk");
    // An article with no known group at all is kept in junk. The first article is not there, since
    // g.known took it.
    ASSERT_EQ(junk.entries.size(), 1u);
    EXPECT_STREQ(junk.entries[0]->messageId.get(), "2@x");
    // Only junk is added, with the default 14 and 30 days; the line that was there is unchanged.
    EXPECT_EQ(readFile(store.kelp + "/active"), "g.known g.known 5 9\njunk junk 14 30\n");
}

TEST(Expire, DropsPassedArticlesAndDeletesPastDays) {
    Store store;
    const int64_t start = store.options.now;
    TempDir dir;
    // The first article expires at start plus 2 days. The two filed a day later with a default of
    // 5 days expire at start plus 6 days.
    store.options.defaults.defaultDays = 2;
    writeFile(dir / "1", article("old@x", "g.a", "old", "A <a@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "1"}})) << store.error;
    store.options.now = start + 86400;
    store.options.defaults.defaultDays = 5;
    writeFile(dir / "2", article("new@x", "g.b", "new", "A <a@x>"));
    writeFile(dir / "3", article("both@x", "g.a,g.b", "both", "A <a@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "2"}, {Kind::News, dir / "3"}})) << store.error;
    // With the clock starting at 1800000000 this is day 20835, the name of the file that holds
    // only the first article.
    std::string oldDay = store.kelp + "/news/" + std::to_string((start + 2 * 86400) / 86400);
    ASSERT_TRUE(exists(oldDay));

    // Three days on: the first article (kept two days) is gone, the others stay.
    store.options.now = start + 3 * 86400 + 1;
    ASSERT_TRUE(store.run({}, true)) << store.error;
    EXPECT_EQ(store.summary.expiredArticles, 1u);
    EXPECT_EQ(store.summary.deletedFiles, 1u);
    EXPECT_FALSE(exists(oldDay));
    ReadGroup a = readGroup(store.kelp, "g.a");
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_STREQ(a.entries[0]->messageId.get(), "both@x");
    EXPECT_STREQ(a.entries[0]->subject.text(), "both"); // written in full again
    // The remaining article keeps the number 2 it was given; expiry does not count the entries
    // anew.
    EXPECT_EQ(a.min, 2u);
    EXPECT_EQ(a.max, 2u);
    // Its text lies in the file of a later day, so deleting the old file must not affect it.
    EXPECT_EQ(articleText(store.kelp, *a.entries[0]),
              article("both@x", "g.a,g.b", "both", "A <a@x>"));

    // Numbers go on after an expiry, and the duplicate check still knows the kept article.
    writeFile(dir / "4", article("later@x", "g.a", "later", "A <a@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "4"}, {Kind::News, dir / "3"}})) << store.error;
    a = readGroup(store.kelp, "g.a");
    ASSERT_EQ(a.entries.size(), 2u);
    // The new article gets 3, one more than the highest number, although the group had only one
    // entry left.
    EXPECT_EQ(a.entries[1]->number, 3u);
    // The file "3" was given again along with the new article. Its ID is still in both groups, so
    // it is skipped as a whole.
    EXPECT_EQ(store.summary.duplicates, 1u);

    // Everything expired: the index keeps its numbers with an empty range.
    store.options.now = start + 100 * 86400;
    ASSERT_TRUE(store.run({}, true)) << store.error;
    a = readGroup(store.kelp, "g.a");
    EXPECT_TRUE(a.entries.empty());
    // The last number given, 3, stays on record although there is no entry left, so that counting
    // can go on from it.
    EXPECT_EQ(a.min, 3u);
    EXPECT_EQ(a.max, 3u);
    // is_empty throws if the path does not exist, so the news directory itself must stay.
    EXPECT_TRUE(std::filesystem::is_empty(store.kelp + "/news"));
}

// The expiry warns of a group whose articles span nearly or more than the numbers a reader's
// read bitmap holds: its lowest article present to its highest.
TEST(Expire, WarnsOfAGroupNearTheReadersLimit) {
    const struct {
        const char* group;
        // A span counts both ends: highest - lowest + 1. Nine tenths of 524248 are 471823 in whole
        // numbers. g.near runs from 1 to 471824, spans 471824 and is warned of; g.below runs from
        // 10 to 471831, spans 471822 and is not. g.full spans exactly the 524248 allowed and
        // g.over one more, which changes the wording.
        uint32_t lowest, highest;
        const char* warning; // null: none
    } cases[] = {
        {"g.small", 1, 3, nullptr},
        {"g.below", 10, 10 + MAX_ARTNUM_RANGE * 9 / 10 - 2, nullptr},
        {"g.near", 1, MAX_ARTNUM_RANGE * 9 / 10 + 1,
         "g.near: its articles span 471824 article "
         "numbers of the 524248 Kelp can read"},
        {"g.full", 7, 7 + MAX_ARTNUM_RANGE - 1,
         "g.full: its articles span 524248 article "
         "numbers of the 524248 Kelp can read"},
        {"g.over", 5, 5 + MAX_ARTNUM_RANGE,
         "g.over: its articles span 524249 article numbers, "
         "more than the 524248 Kelp can read; it is left out "
         "of reading until older articles expire"},
    };
    Store store;
    TempDir dir;
    // Counts on across all groups, so that no file name or Message-ID comes up twice.
    int n = 0;
    for (const auto& c : cases)
        for (int i = 0; i < 2; ++i, ++n)
            writeFile(dir / std::to_string(n),
                      article(std::to_string(n) + "@x", c.group, "s", "A <a@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir.path()}})) << store.error;
    // The numbers of each group's two articles are set to the case's lowest and highest.
    for (const auto& c : cases) {
        // Reaching such numbers by importing would take hundreds of thousands of articles, so the
        // index is decoded, given new numbers and written back.
        std::string path = store.kelp + "/index/" + c.group;
        std::string bytes = readFile(path);
        DecodedIndex index;
        decodeIndex(bytes, index);
        ASSERT_EQ(index.entries.size(), 2u) << c.group;
        std::string text;
        // The header comes first in the file and must give the same lowest and highest number as
        // the two entries that follow.
        encodeIndexHeader(c.lowest, c.highest, text);
        // One encoder writes both entries of an index and a new one is made for each group, as
        // references to earlier texts hold only within one index.
        IndexEncoder encoder;
        index.entries[0].number = c.lowest;
        index.entries[1].number = c.highest;
        encoder.encode(index.entries[0], text);
        encoder.encode(index.entries[1], text);
        writeFile(path, text);
    }
    ASSERT_TRUE(store.run({}, true)) << store.error;
    std::string warnings = store.warnings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        if (c.warning)
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
        else
            EXPECT_EQ(warnings.find(std::string(c.group) + ":"), std::string::npos) << warnings;
    }
}

// Every entry of an index as the importer's decoder and as the store's reader read it, after
// checking that the two agree.
std::vector<IndexEntry> readBothWays(const std::string& kelp, const std::string& group) {
    DecodedIndex decoded;
    decodeIndex(readFile(kelp + "/index/" + group), decoded);
    ReadGroup read = readGroup(kelp, group);
    EXPECT_EQ(read.entries.size(), decoded.entries.size()) << group;
    EXPECT_EQ(read.subjectCount, decoded.subjects.size()) << group;
    EXPECT_EQ(read.authorCount, decoded.authors.size()) << group;
    // Stops at the shorter list: a difference in length has already been recorded above and must
    // not lead to a read past the end. EXPECT is used throughout because ASSERT cannot be used in
    // a function that returns a value.
    for (size_t i = 0; i < std::min(read.entries.size(), decoded.entries.size()); ++i) {
        EXPECT_EQ(read.entries[i]->number, decoded.entries[i].number);
        EXPECT_STREQ(read.entries[i]->subject.text(), decoded.entries[i].subject.c_str()) << i;
        EXPECT_STREQ(read.entries[i]->author.text(), decoded.entries[i].author.c_str()) << i;
    }
    return decoded.entries;
}

// Lets two lists of entries be compared with ==. The offset is among the fields, so equal lists
// also mean that the article texts lie at the same places in the news files of both stores.
bool operator==(const IndexEntry& a, const IndexEntry& b) {
    return a.number == b.number && a.offset == b.offset && a.expiry == b.expiry &&
           a.crossPosted == b.crossPosted && a.subject == b.subject && a.author == b.author &&
           a.messageId == b.messageId && a.references == b.references;
}

// Runs one after the other write the index that one run of all their messages writes: what a run
// takes up from an existing index (numbers, text tables, Message-IDs) is what it had written,
// whether it adds a few entries to many or many.
TEST(ImportRoundTrip, RunsInTurnWriteTheIndexOfOneRun) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> runs;
        // The sum over all runs of a case. In the last case "t1@x" and "base5@x" come again in the
        // third run, "base7@x" and "t3@x" in the fourth, which makes 4.
        size_t duplicates;
    };
    // 2100 articles share 700 subjects and 3 authors, so most entries refer to a text that an
    // earlier entry wrote.
    std::vector<std::string> large, many;
    for (int i = 0; i < 2100; ++i)
        large.push_back(article("base" + std::to_string(i) + "@x", "g.a",
                                "Subject " + std::to_string(i % 700),
                                "Au" + std::to_string(i % 3) + " <a@x>"));
    // Many entries after few, naming old texts and those the small runs added.
    const char* subjects[] = {"Subject 3", "New one", "Subject 699", "Fresh", "Re: Subject 7"};
    const char* authors[] = {"Au2 <a@x>", "Newcomer <n@x>", "Other <o@x>", "Fresh <f@x>"};
    // Five subjects and four authors have no common step, so all 20 pairs occur within the 400
    // articles. "Re: Subject 7" leads to the old text "Subject 7".
    for (int i = 0; i < 400; ++i)
        many.push_back(
            article("many" + std::to_string(i) + "@x", "g.a", subjects[i % 5], authors[i % 4]));
    // Looked up once lookups are many: an ID loaded from the index and one a small run added.
    many.push_back(article("base7@x", "g.a", "x", "y"));
    many.push_back(article("t3@x", "g.a", "x", "y"));
    std::vector<std::string> few = {article("t1@x", "g.a", "Re: Subject 7", "Au1 <a@x>"),
                                    article("t2@x", "g.a", "New one", "Newcomer <n@x>")};
    // Five articles, of which two repeat an ID: "t1@x" from the run before and "base5@x" from the
    // first one.
    std::vector<std::string> fewMore = {
        article("t3@x", "g.a", "New one", "Newcomer <n@x>"), article("t1@x", "g.a", "x", "y"),
        article("base5@x", "g.a", "x", "y"), article("t4@x", "g.a", "Subject 699", "Other <o@x>"),
        article("t5@x", "g.a", "Subject 699", "Other <o@x>")};
    std::vector<Case> cases = {
        {"small groups",
         {{article("1@x", "g.a,g.b", "One", "Ann <a@x>"),
           article("2@x", "g.a", "Two", "Bob <b@x>")},
          {article("3@x", "g.a", "Re: One", "Bob <b@x>", "<1@x>"), article("1@x", "g.a", "x", "y")},
          {article("4@x", "g.b", "Two", "Ann <a@x>"), article("5@x", "g.a", "Three", "Cy <c@x>")}},
         1},
        {"a large group taking a few more", {large, few, fewMore}, 2},
        {"a large group taking a few, then many", {large, few, fewMore, many}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first store takes the runs one by one, the second takes all their messages in a
        // single run.
        Store inTurn, once;
        TempDir dir;
        size_t duplicates = 0;
        for (size_t r = 0; r < c.runs.size(); ++r) {
            std::string source = dir / ("r" + std::to_string(r));
            for (size_t i = 0; i < c.runs[r].size(); ++i) {
                // Adding 100000 gives names of equal width, so their order by name is the order of
                // the list. In "all" the number of the run goes before it, as in "1-100000", which
                // keeps the runs in turn. Without the same order the two indexes would number
                // their entries differently.
                std::string name = std::to_string(100000 + i);
                writeFile(source + "/" + name, c.runs[r][i]);
                writeFile(dir / ("all/" + std::to_string(r) + "-" + name), c.runs[r][i]);
            }
            ASSERT_TRUE(inTurn.run({{Kind::News, source}})) << inTurn.error;
            // The summary is that of the last run only, so the duplicates have to be added up
            // here.
            duplicates += inTurn.summary.duplicates;
        }
        ASSERT_TRUE(once.run({{Kind::News, dir / "all"}})) << once.error;
        EXPECT_EQ(duplicates, once.summary.duplicates);
        EXPECT_EQ(duplicates, c.duplicates);
        for (const char* group : {"g.a", "g.b"}) {
            SCOPED_TRACE(group);
            std::string inTurnBytes = readFile(inTurn.kelp + "/index/" + group);
            std::string onceBytes = readFile(once.kelp + "/index/" + group);
            // The files must agree byte for byte. The comparison after it goes through the decoder
            // and also checks each index with the store's reader.
            EXPECT_EQ(inTurnBytes, onceBytes);
            EXPECT_TRUE(readBothWays(inTurn.kelp, group) == readBothWays(once.kelp, group));
        }
    }
}

TEST(ImportRoundTrip, TextTablesAreSharedAcrossRuns) {
    Store store;
    TempDir dir;
    writeFile(dir / "r0/1", article("1@x", "g.a", "One", "Ann <a@x>"));
    writeFile(dir / "r0/2", article("2@x", "g.a", "Two", "Bob <b@x>"));
    // The second run brings one article whose subject and author are both known and one whose
    // subject and author are both new, so each table grows from two texts to three.
    writeFile(dir / "r1/1", article("3@x", "g.a", "Re: One", "Bob <b@x>", "<1@x>"));
    writeFile(dir / "r1/2", article("4@x", "g.a", "Three", "Cy <c@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "r0"}})) << store.error;
    ASSERT_TRUE(store.run({{Kind::News, dir / "r1"}})) << store.error;
    ReadGroup a = readGroup(store.kelp, "g.a");
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.subjectCount, 3u); // One, Two, Three
    EXPECT_EQ(a.authorCount, 3u);
    // The third entry, written by the second run, finds its subject in the table that the first
    // run wrote.
    EXPECT_STREQ(a.entries[2]->subject.text(), "One");
    EXPECT_STREQ(a.entries[3]->author.text(), "Cy ");
}

// An earlier version kept caches of the indexes beside the store; they go when the store is
// opened, and nothing they held changes what is filed. The lock file stays.
TEST(ImportRoundTrip, CachesOfAnEarlierVersionAreRemoved) {
    Store store;
    TempDir dir;
    writeFile(dir / "r0/1", article("1@x", "g.a", "One", "Ann <a@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "r0"}})) << store.error;
    // Placed here by hand after the first run, so only the second run can remove them. writeFile
    // creates the two directories along with the files.
    for (const char* cache :
         {"/.kelp-import/g.a", "/.kelp-import/g.a.tmp", "/.kelp-import-tail/g.a"})
        writeFile(store.kelp + cache, "KELPSC02 whatever an old cache held");
    ASSERT_TRUE(exists(store.kelp + "/.kelp-import.lock"));
    // The same Message-ID with another subject and author: the ID alone makes it a duplicate, and
    // the importer must know it from the index, since the files above hold nothing it could use.
    writeFile(dir / "r1/1", article("1@x", "g.a", "dup", "dup"));
    writeFile(dir / "r1/2", article("2@x", "g.a", "Two", "Bob <b@x>"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "r1"}})) << store.error;
    EXPECT_EQ(store.summary.duplicates, 1u);
    EXPECT_EQ(store.summary.articles, 1u);
    EXPECT_FALSE(exists(store.kelp + "/.kelp-import"));
    EXPECT_FALSE(exists(store.kelp + "/.kelp-import-tail"));
    EXPECT_TRUE(exists(store.kelp + "/.kelp-import.lock"));
    EXPECT_EQ(readGroup(store.kelp, "g.a").entries.size(), 2u);
}
