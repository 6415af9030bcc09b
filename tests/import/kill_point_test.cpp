// kelp-import killed, or its writes failed as on a full disk, at each call that changes a file of
// the store or INBOX; then the store is checked, and again after a rerun of the same import.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "import_test_support.h"

using namespace importtest;

namespace {

std::string article(const std::string& id, const std::string& groups) {
    return message({"From: A <a@x>", "Newsgroups: " + groups, "Subject: s " + id,
                    "Message-ID: <" + id + ">", "References: <root@x>"},
                   "body " + id + "\n");
}

std::string mail(const std::string& id, const std::string& body) {
    std::vector<std::string> header = {"From: B <b@y>", "Subject: m " + id};
    if (!id.empty()) header.push_back("Message-ID: <" + id + ">");
    return message(header, body);
}

// A packet directory: news into the given groups, mail into INBOX.
std::string writePacket(const std::string& dir, const std::vector<std::string>& news,
                        const std::vector<std::string>& mails) {
    writeFile(dir + "/AREAS", "N\tg.a\tun\nM\tEmail\tbm\n");
    writeFile(dir + "/N.MSG", rnews(news));
    writeFile(dir + "/M.MSG", binaryRecords(mails));
    return dir;
}

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs kelp-import on the packet with the fault library preloaded.
Outcome runImporter(const Store& store, const std::string& packet, const std::string& mode, long at,
                    const std::string& countFile = "") {
    std::string errorFile = store.dir / "stderr";
    pid_t child = fork();
    if (child == 0) {
        setenv("LD_PRELOAD", KELP_FAULT_POINT_LIBRARY, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        setenv("KELP_FAULT_PREFIX", store.dir.path().c_str(), 1);
        setenv("KELP_FAULT_MODE", mode.c_str(), 1);
        setenv("KELP_FAULT_AT", std::to_string(at).c_str(), 1);
        if (!countFile.empty()) setenv("KELP_FAULT_COUNT", countFile.c_str(), 1);
        int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execl(KELP_IMPORT_BINARY, KELP_IMPORT_BINARY, "--quiet", "--now", "1800000000", "--store",
              store.kelp.c_str(), "--home", store.home.c_str(), packet.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.errors = readFile(errorFile);
    return outcome;
}

// What a reader sees of the store: per group its range and its articles (ID and text), and the
// messages of INBOX in order. `sound` is false when a range misses an entry, an entry's text
// cannot be read, or INBOX has bytes after its last whole record.
struct Seen {
    std::map<std::string, std::pair<uint32_t, uint32_t>> ranges;
    std::map<std::string, std::multiset<std::string>> articles;
    std::vector<std::string> inbox;
    bool sound = true;
    std::string why;
    std::multiset<std::string> articlesOf(const std::string& group) const {
        auto found = articles.find(group);
        return found == articles.end() ? std::multiset<std::string>() : found->second;
    }
    bool sameAs(const Seen& other) const {
        return ranges == other.ranges && articles == other.articles && inbox == other.inbox;
    }
};

const char* const groups[] = {"g.a", "g.b", "g.new1", "g.new2", "junk"};

Seen look(const Store& store) {
    Seen seen;
    for (const char* name : groups) {
        ReadGroup group = readGroup(store.kelp, name);
        if (!group.found) continue;
        seen.ranges[name] = {group.min, group.max};
        for (auto& entry : group.entries) {
            if (entry->number < group.min || entry->number > group.max) {
                seen.sound = false;
                seen.why += std::string(name) + ": entry outside the range; ";
            }
            seen.articles[name].insert(std::string(entry->messageId.get()) + "|" +
                                       articleText(store.kelp, *entry));
        }
    }
    std::string folder = readFile(store.home + "/mail/INBOX");
    size_t pos = 0;
    while (folder.size() - pos >= 4) {
        uint32_t length =
            decodeRecordLength(reinterpret_cast<const unsigned char*>(folder.data() + pos));
        if (length == 0 || length > folder.size() - pos - 4) break;
        seen.inbox.push_back(folder.substr(pos + 4, length));
        pos += 4 + length;
    }
    if (pos != folder.size()) {
        seen.sound = false;
        seen.why += "INBOX: bytes after its last whole record; ";
    }
    return seen;
}

void copyStore(const Store& from, Store& to) {
    namespace fs = std::filesystem;
    fs::remove_all(to.kelp);
    fs::remove_all(to.home);
    fs::copy(from.kelp, to.kelp, fs::copy_options::recursive);
    fs::copy(from.home, to.home, fs::copy_options::recursive);
}

struct KillPoints : ::testing::Test {
    Store baseline, reference;
    TempDir packets;
    std::string second;
    long points = 0;
    Seen expected;

    void SetUp() override {
        std::string first =
            writePacket(packets / "first",
                        {article("a1", "g.a"), article("b1", "g.b"), article("ab1", "g.a,g.b")},
                        {mail("m1", "one\n"), mail("", "no id\n")});
        ASSERT_EQ(runImporter(baseline, first, "count", 0).status, 0);
        // News into old and new groups and cross-posted; mail with a message large enough to
        // be written on its own, one without a Message-ID, and one INBOX has already.
        std::vector<std::string> news;
        for (int i = 0; i < 6; ++i)
            news.push_back(article("a" + std::to_string(i + 2), i % 2 ? "g.a,g.new1" : "g.b"));
        news.push_back(article("n2", "g.new2"));
        news.push_back(article("x1", "g.a,g.b,g.new2"));
        second = writePacket(packets / "second", news,
                             {mail("m2", std::string(3 << 20, 'x') + "\n"), mail("", "other\n"),
                              mail("m1", "one\n"), mail("m3", "three\n")});
        copyStore(baseline, reference);
        std::string countFile = packets / "count";
        ASSERT_EQ(runImporter(reference, second, "count", 0, countFile).status, 0);
        points = std::stol(readFile(countFile));
        expected = look(reference);
        ASSERT_TRUE(expected.sound) << expected.why;
        ASSERT_EQ(expected.inbox.size(), 5u); // m1 and the message without an ID only once
        ASSERT_GT(points, 10);
    }
};

TEST_F(KillPoints, AKilledImportLeavesAReadableStoreAndTheRerunFilesEverythingOnce) {
    for (const char* mode : {"kill", "tear"}) {
        for (long at = 1; at <= points; ++at) {
            SCOPED_TRACE(std::string(mode) + " at call " + std::to_string(at));
            Store store;
            copyStore(baseline, store);
            Outcome killed = runImporter(store, second, mode, at);
            ASSERT_EQ(killed.status, -SIGKILL) << killed.errors;
            Seen after = look(store);
            // A kill may leave INBOX with a torn end; every group stays readable.
            for (auto& [name, texts] : after.articles)
                for (const std::string& text : texts)
                    EXPECT_EQ(text.find("<not found>"), std::string::npos) << name;
            Outcome rerun = runImporter(store, second, "count", 0);
            ASSERT_EQ(rerun.status, 0) << rerun.errors;
            Seen final = look(store);
            EXPECT_TRUE(final.sound) << final.why;
            EXPECT_TRUE(final.sameAs(expected));
            EXPECT_EQ(final.ranges, expected.ranges);
            EXPECT_EQ(final.inbox.size(), expected.inbox.size());
        }
    }
}

TEST_F(KillPoints, AFullDiskFailsTheRunWithItsCauseAndLeavesEachGroupWholeOrAsItWas) {
    Seen before = look(baseline);
    for (long at = 1; at <= points; ++at) {
        SCOPED_TRACE("ENOSPC from call " + std::to_string(at));
        Store store;
        copyStore(baseline, store);
        Outcome failed = runImporter(store, second, "enospc", at);
        EXPECT_EQ(failed.status, 1) << failed.errors;
        EXPECT_NE(failed.errors.find("No space left on device"), std::string::npos)
            << failed.errors;
        EXPECT_EQ(failed.errors.find("Success"), std::string::npos) << failed.errors;
        Seen after = look(store);
        EXPECT_TRUE(after.sound) << after.why;
        EXPECT_EQ(after.inbox, before.inbox);
        for (const char* name : groups) {
            bool asBefore = after.articlesOf(name) == before.articlesOf(name) &&
                            after.ranges.count(name) == before.ranges.count(name);
            bool whole = after.articlesOf(name) == expected.articlesOf(name);
            EXPECT_TRUE(asBefore || whole) << name;
            // No index file for a group that got nothing.
            if (!before.ranges.count(name) && !whole) {
                EXPECT_FALSE(exists(store.kelp + "/index/" + name)) << name;
            }
        }
        Outcome rerun = runImporter(store, second, "count", 0);
        ASSERT_EQ(rerun.status, 0) << rerun.errors;
        Seen final = look(store);
        EXPECT_TRUE(final.sameAs(expected));
        EXPECT_EQ(final.ranges, expected.ranges);
        EXPECT_EQ(final.inbox.size(), expected.inbox.size());
    }
}

} // namespace
