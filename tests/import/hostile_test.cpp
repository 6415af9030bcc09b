/*
 * Gives the importer damaged packets, hostile names and links, damaged stores, a competing
 * importer and writes that fail, and checks that good messages still arrive and nothing lands in
 * the wrong place. Most tests run the importer inside the test process through Store and look at
 * its summary, its log and the files left behind. The concurrency and full-disk tests execute the
 * binary in child processes instead, since they need two importers at once or a limit that must
 * not bind the test itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "import_test_support.h"
#include "tests/shared_corpus.h"

using namespace importtest;

namespace {

// Subject, Message-ID and body all follow from the id. A test can therefore rebuild the expected
// text from an entry's Message-ID and compare it with what the store returns.
std::string news(const std::string& id, const std::string& group = "g.a") {
    return message(
        {"From: A <a@x>", "Newsgroups: " + group, "Subject: s " + id, "Message-ID: <" + id + ">"},
        "body " + id + "\n");
}

// Every path under root, for checking that nothing was written elsewhere.
std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> paths;
    // Cutting off the root leaves paths that begin with a slash, such as "/store/active". The
    // tests rely on that slash when they compare prefixes.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().string().substr(root.size()));
    // Directory iteration has no fixed order; sorting makes two listings of the same tree compare
    // equal.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Each case joins one fault with one article that can still be filed. The run must succeed, file
// that article and log a single warning that names the fault.
TEST(HostilePacket, EachDamageIsNamedAndTheRestImported) {
    struct Case {
        const char* name;
        // The AREAS file: per line a file name prefix, an area name and the format letters,
        // separated by tabs.
        std::string areas;
        // File names with their bytes. Bytes that include NUL are built with an explicit length,
        // as a plain literal would end at the first one. In the case of the excessive length, the
        // four bytes 0, 1, 0, 0 read as a big-endian number give 65536, while only the single byte
        // "x" follows.
        std::vector<std::pair<std::string, std::string>> files;
        size_t articles;
        const char* warning;
    } cases[] = {
        {"prefix reaching outside",
         "../escape\tg.a\tun\nOK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "AREAS, line 1: message file name \"../escape\""},
        {"absolute prefix",
         "/etc/passwd\tg.a\tun\nOK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "would reach outside the packet"},
        {"missing message file",
         "NONE\tg.a\tun\nOK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "NONE.MSG is missing"},
        {"short AREAS line",
         "OK\tg.a\nOK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "AREAS, line 1: not"},
        {"unknown format",
         "X\tg.a\tqn\nOK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "unknown message format 'q'"},
        {"summary area",
         "X\tg.a\tic\nOK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "summaries only"},
        {"length beyond the file",
         "OK\tg.a\tBn\n",
         {{"OK.MSG", binaryRecords({news("1")}) + std::string("\0\1\0\0", 4) + "x"}},
         1,
         "OK.MSG, message 2: length 65536"},
        {"NUL in a header",
         "OK\tg.a\tun\n",
         {{"OK.MSG", rnews({std::string("Subject: \0x\n\nb\n", 15), news("2")})}},
         1,
         "OK.MSG, message 1: NUL byte in the header"},
        {"NUL in a body",
         "OK\tg.a\tun\n",
         {{"OK.MSG", rnews({news("1") + std::string("a\0b\n", 4)})}},
         1,
         "OK.MSG, message 1: NUL bytes in the body kept"},
        {"area name that is no group name",
         "OK\tmy area\tun\n",
         {{"OK.MSG", rnews({news("1")})}},
         1,
         "cannot be a group name"},
    };
    for (const Case& c : cases) {
        // A new store for each case, because the cases reuse the id "1" and would otherwise find
        // it already filed.
        Store store;
        TempDir packet;
        writeFile(packet / "AREAS", c.areas);
        for (auto& [name, bytes] : c.files)
            writeFile(packet / name, bytes);
        ASSERT_TRUE(store.run({{Kind::Packet, packet.path()}})) << c.name << ": " << store.error;
        EXPECT_EQ(store.summary.articles, c.articles) << c.name;
        // An ASSERT, since the lines below read the first log entry and need it to exist.
        ASSERT_EQ(store.log.count(), 1u) << c.name << ":\n" << store.warnings();
        EXPECT_NE(store.log.lines()[0].find(c.warning), std::string::npos)
            << c.name << ": " << store.log.lines()[0];
        EXPECT_EQ(store.log.lines()[0].find('\n'), std::string::npos);
    }
}

// The link points to a well-formed batch. Had it been followed, two articles would be filed
// instead of one; the importer has to report the file as missing.
TEST(HostilePacket, SymbolicLinksInAPacketAreNotFollowed) {
    Store store;
    TempDir packet, outside;
    writeFile(outside / "secret", rnews({news("secret")}));
    writeFile(packet / "AREAS", "LINK\tg.a\tun\nOK\tg.a\tun\n");
    writeFile(packet / "OK.MSG", rnews({news("1")}));
    ASSERT_EQ(symlink((outside / "secret").c_str(), (packet / "LINK.MSG").c_str()), 0);
    ASSERT_TRUE(store.run({{Kind::Packet, packet.path()}})) << store.error;
    EXPECT_EQ(store.summary.articles, 1u);
    EXPECT_NE(store.warnings().find("LINK.MSG is missing"), std::string::npos) << store.warnings();
}

TEST(HostilePacket, NothingIsWrittenOutsideTheStoreAndMail) {
    Store store;
    TempDir packet;
    // Path-like names come in by two ways: here as the name of an area, and below in the
    // Newsgroups header of the article.
    writeFile(packet / "AREAS", "N\t../../../escape\tun\nM\tEmail\tbn\n");
    writeFile(packet / "N.MSG", rnews({news("1", "../../x,/etc/passwd,ok.group")}));
    writeFile(packet / "M.MSG", binaryRecords({message({"Subject: m"}, "x\n")}));
    std::vector<std::string> packetBefore = listTree(packet.path());
    ASSERT_TRUE(store.run({{Kind::Packet, packet.path()}})) << store.error;
    // Importing only reads the packet directory: no file may be added to it or removed from it.
    EXPECT_EQ(listTree(packet.path()), packetBefore);
    // Only the store and the mail directory may appear. "/home" is compared as a whole, so that a
    // file elsewhere in the home directory, such as "/home/x", fails the check.
    for (const std::string& path : listTree(store.dir.path()))
        EXPECT_TRUE(path.rfind("/store", 0) == 0 || path == "/home" ||
                    path.rfind("/home/mail", 0) == 0)
            << path;
    // The paths start with a slash, so the search begins at position 1. A second slash would mean
    // that a group name had made a subdirectory in the index.
    for (const std::string& path : listTree(store.kelp + "/index"))
        EXPECT_EQ(path.find('/', 1), std::string::npos) << path;
    // A name with a slash is a group of its own, whose index file gets a plain name.
    ReadGroup odd = readGroup(store.kelp, "../../../escape");
    ASSERT_TRUE(odd.found);
    // The article is filed under the name of its area although its Newsgroups header does not list
    // that group.
    EXPECT_EQ(odd.entries.size(), 1u);
}

TEST(HostileStore, DamagedIndexEndAndActiveLinesAreRepairedWithoutLoss) {
    Store store;
    TempDir dir;
    writeFile(dir / "1", news("1"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "1"}})) << store.error;
    std::string index = store.kelp + "/index/g.a";
    std::string good = readFile(index);
    // The explicit length keeps the NUL bytes in the string, so six bytes follow the last good
    // entry.
    writeFile(index, good + std::string("\7\0\0\0\0\0", 6)); // a torn entry at the end
    std::string active = readFile(store.kelp + "/active");
    // The warning below calls the broken line number 3, so the first run has to have left two
    // lines in the active file. The line after the broken one is well formed and must survive as
    // well.
    writeFile(store.kelp + "/active", active + "broken line here x\nlast last 1 1\n");
    writeFile(dir / "2", news("2"));
    writeFile(dir / "3", news("3", "g.new"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "2"}, {Kind::News, dir / "3"}})) << store.error;
    EXPECT_NE(store.warnings().find(index + ": damaged after byte"), std::string::npos)
        << store.warnings();
    EXPECT_NE(store.warnings().find("active, line 3: cannot be read"), std::string::npos);
    ReadGroup a = readGroup(store.kelp, "g.a");
    ASSERT_EQ(a.entries.size(), 2u);
    // Number 2 shows that counting went on from the good entry and that the torn one used up no
    // number.
    EXPECT_EQ(a.entries[1]->number, 2u);
    // The new group comes before the unreadable lines, which are kept.
    std::string now = readFile(store.kelp + "/active");
    EXPECT_EQ(now, active + "g.new g.new 14 30\nbroken line here x\nlast last 1 1\n");
    EXPECT_TRUE(readGroup(store.kelp, "g.new").found);
}

// Expiry must put a new index in place of the old one and not rewrite the open file. On POSIX
// systems an open handle goes on reading the old contents after its path has come to name another
// file.
TEST(HostileStore, AReaderKeepsTheIndexItOpenedWhileExpiryReplacesIt) {
    Store store;
    TempDir dir;
    store.options.defaults.defaultDays = 1;
    writeFile(dir / "1", news("1"));
    ASSERT_TRUE(store.run({{Kind::News, dir / "1"}})) << store.error;
    NewsgroupList groups;
    groups.load(store.kelp + "/active");
    GroupIndex reading(*groups.findByName("g.a"), store.kelp + "/index/g.a");
    ASSERT_TRUE(reading.open());
    // The article was to be kept for one day, so five days later it has expired.
    store.options.now += 5 * 86400;
    // No sources are given; the second argument asks for the expiry alone.
    ASSERT_TRUE(store.run({}, true)) << store.error;
    EXPECT_EQ(store.summary.expiredArticles, 1u);
    auto entry = reading.nextEntry(true);
    ASSERT_TRUE(entry);
    EXPECT_STREQ(entry->messageId.get(), "1");
    // A reader that opens the index now sees the group without the article, while the earlier one
    // could still read it.
    EXPECT_TRUE(readGroup(store.kelp, "g.a").entries.empty());
}

TEST(Concurrency, TwoImportersNeverLoseOrRepeatAnArticle) {
    Store store;
    TempDir dir;
    // Two directories of 200 articles each, all for g.a, so both processes append to the same
    // index. IDs run from "0-0" to "1-199" and do not overlap.
    for (int batch = 0; batch < 2; ++batch)
        for (int i = 0; i < 200; ++i)
            writeFile(dir / ("b" + std::to_string(batch) + "/" + std::to_string(1000 + i)),
                      news(std::to_string(batch) + "-" + std::to_string(i)));
    std::filesystem::create_directories(store.kelp);
    pid_t children[2];
    for (int batch = 0; batch < 2; ++batch) {
        children[batch] = fork();
        ASSERT_GE(children[batch], 0);
        if (children[batch] == 0) {
            std::string source = dir / ("b" + std::to_string(batch));
            execl(KELP_IMPORT_BINARY, KELP_IMPORT_BINARY, "--quiet", "--store", store.kelp.c_str(),
                  "--home", store.home.c_str(), "--news", source.c_str(), (char*)nullptr);
            // Reached only if execl fails; the child must not go on to run the rest of the test.
            _exit(127);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Both have to exit with 0, so an importer that finds the other at work may not give up.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ReadGroup a = readGroup(store.kelp, "g.a");
    ASSERT_EQ(a.entries.size(), 400u);
    std::set<std::string> ids;
    // Numbers must run from 1 to 400 without gaps, whichever importer wrote first. The order of
    // the two batches is left open, so each text is checked by way of its own Message-ID.
    for (size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i]->number, i + 1);
        ids.insert(a.entries[i]->messageId.get());
        EXPECT_EQ(articleText(store.kelp, *a.entries[i]), news(a.entries[i]->messageId.get()));
    }
    // The set drops repeated IDs, so 400 members mean that no article was filed twice.
    EXPECT_EQ(ids.size(), 400u);
}

TEST(HostilePacket, ZipEntriesCannotLeaveTheUnpackDirectory) {
    Store store;
    TempDir work;
    std::string zip = work / "evil.zip", outside = work / "outside";
    std::filesystem::create_directories(outside);
    // The entries are a symbolic link to the outside directory, a file to be written through that
    // link, a name that climbs two directories, and then a good packet with one article. The
    // doubled backslashes leave \t and \n for Python to turn into tab and line break.
    writeFile(work / "make.py", "import sys, zipfile, stat\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "link = zipfile.ZipInfo('link')\n"
                                "link.create_system = 3\n"
                                "link.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                                "z.writestr(link, sys.argv[2])\n"
                                "z.writestr('link/evil', 'x')\n"
                                "z.writestr('../../up', 'x')\n"
                                "z.writestr('AREAS', 'OK\\tg.a\\tun\\n')\n"
                                "z.writestr('OK.MSG', sys.argv[3])\n");
    std::string batch = rnews({news("1")});
    // The single quotes keep the line breaks and angle brackets of the batch away from the shell.
    // None of the four arguments may contain a single quote itself.
    std::string command =
        "python3 '" + work.path() + "/make.py' '" + zip + "' '" + outside + "' '" + batch + "'";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "python3 is needed to build the zip";
    // Taken once the archive exists, so that the script, the archive and the outside directory are
    // part of the listing that must be the same after the import.
    std::vector<std::string> before = listTree(work.path());
    ASSERT_TRUE(store.run({{Kind::Packet, zip}})) << store.error;
    EXPECT_EQ(store.summary.articles, 1u);
    EXPECT_EQ(listTree(work.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST(MessyMail, RealMailboxFilesImportAndReadBack) {
    std::string corpus;
    ASSERT_TRUE(sharedCorpus("notmuch-mail", corpus));
    Store store;
    size_t files = 0;
    // Files whose names begin with a dot are not counted. The importer has to pass over the same
    // ones, or the sums below would not match.
    for (auto& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') ++files;
    // Every file is a message that was filed, a duplicate, or a one-line warning.
    ASSERT_TRUE(store.run({{Kind::Mail, corpus}})) << store.error;
    EXPECT_EQ(store.summary.mail + store.summary.duplicates + store.summary.skipped, files);
    EXPECT_EQ(store.log.count(), store.summary.skipped);
    // The same files once more, now as news. The summary covers this run alone, so its three
    // counts must again add up to the number of files.
    ASSERT_TRUE(store.run({{Kind::News, corpus}})) << store.error;
    EXPECT_EQ(store.summary.articles + store.summary.duplicates + store.summary.skipped, files);
    ReadGroup junk = readGroup(store.kelp, "junk");
    // Holds only if each article filed in this run has its entry in junk.
    EXPECT_EQ(junk.entries.size(), store.summary.articles);
    for (auto& entry : junk.entries)
        EXPECT_NE(articleText(store.kelp, *entry), "<not found>");
}

TEST(FullDisk, AFailedWriteLeavesNothingOfTheRunAndAGoodRunImportsAll) {
    // Runs the importer with a limit on the size of any file it writes, as a full disk would.
    Store store;
    TempDir dir;
    // Runs the binary on one packet and returns its exit status, or -1 if it did not exit by
    // itself. A limit of 0 means none.
    auto import = [&](const std::string& packet, long long limit) {
        pid_t child = fork();
        if (child == 0) {
            if (limit > 0) {
                // An ignored signal stays ignored across exec, so this has to be set before execl
                // to take effect in the importer.
                std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
                rlimit size{rlim_t(limit), rlim_t(limit)};
                setrlimit(RLIMIT_FSIZE, &size);
            }
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // The fixed --now gives all runs the same expiry day, so that their articles share one
            // news file. The tests below count on finding just one.
            execl(KELP_IMPORT_BINARY, KELP_IMPORT_BINARY, "--quiet", "--now", "1800000000",
                  "--store", store.kelp.c_str(), "--home", store.home.c_str(), packet.c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Writes a packet of `count` articles with ids from `first` on and returns its directory. Each
    // article carries over 2000 bytes, so 3000 of them come to more than 6 MB, well past a limit
    // of 1 << 20 bytes.
    auto packet = [&](const std::string& name, int first, int count) {
        std::vector<std::string> messages;
        std::string body(2000, 'x');
        for (int i = first; i < first + count; ++i)
            messages.push_back(news(std::to_string(i)) + body + "\n");
        writeFile(dir / (name + "/AREAS"), "A\tg.a\tun\n");
        writeFile(dir / (name + "/A.MSG"), rnews(messages));
        return dir / name;
    };
    // The sizes of the files in news, or an empty list if the directory does not exist, as may be
    // the case after a failed first run.
    auto dayFiles = [&] {
        std::vector<uintmax_t> sizes;
        if (std::filesystem::is_directory(store.kelp + "/news"))
            for (auto& entry : std::filesystem::directory_iterator(store.kelp + "/news"))
                sizes.push_back(entry.file_size());
        return sizes;
    };
    // Into an empty store: nothing stays, not even the news file.
    ASSERT_EQ(import(packet("big", 0, 3000), 1 << 20), 1);
    EXPECT_TRUE(dayFiles().empty());
    EXPECT_TRUE(readGroup(store.kelp, "g.a").entries.empty());
    // Into a store with articles: the news file is put back to its old length.
    ASSERT_EQ(import(packet("small", 5000, 10), 0), 0);
    std::vector<uintmax_t> before = dayFiles();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(import(dir / "big", 1 << 20), 1);
    // Equal sizes mean that the news file was cut back to its old length to the byte.
    EXPECT_EQ(dayFiles(), before);
    ReadGroup a = readGroup(store.kelp, "g.a");
    EXPECT_EQ(a.entries.size(), 10u);
    // With room, everything arrives once and reads back.
    ASSERT_EQ(import(dir / "big", 0), 0);
    a = readGroup(store.kelp, "g.a");
    ASSERT_EQ(a.entries.size(), 3010u);
    // Samples the first article of the small packet, the first of the big one, which follows ten
    // entries, and the last of all 3010.
    for (size_t i : {size_t(0), size_t(10), size_t(3009)}) {
        std::string id = a.entries[i]->messageId.get();
        EXPECT_EQ(articleText(store.kelp, *a.entries[i]), news(id) + std::string(2000, 'x') + "\n");
    }
}
