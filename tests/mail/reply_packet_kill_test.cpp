#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mail_test_support.h"
#include "replies/reply_packet.h"
#include "store/file_rewrite.h"
#include "tests/kill_points/kill_points.h"

using namespace mailtest;

namespace {

std::string letter(const std::string& subject) {
    return "To: a@example.org\nSubject: " + subject + "\n\nText of " + subject + "\n";
}

// The texts of a file's little-endian records, sorted.
std::vector<std::string> recordsOf(const std::string& path) {
    std::vector<std::string> texts = recordTexts(readFile(path));
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Names in the replies directory other than the reply files, the packet files, REPLIES and
// the hidden temporaries of rewrites, which the next run that starts alone removes.
std::vector<std::string> strayFiles(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name != "mail" && name != "news" && name != "MAIL.MSG" && name != "NEWS.MSG" &&
            name != "REPLIES" && replacementTarget(name).empty())
            names.push_back(name);
    }
    return names;
}

class ReplyPacketKills : public ::testing::Test {
  protected:
    void SetUp() override {
        area.directory = home / "replies";
        area.packetPath = home / "reply.zip";
        area.compress = "true"; // leaves the packet message files where they are
        area.uncompress = "true";
    }
    void freshArea() {
        std::filesystem::remove_all(area.directory);
        ::mkdir(area.directory.c_str(), 0700);
    }
    // After the kill, the next run's view of the area: each queued message exactly once.
    void expectEachOnce(int n) {
        EXPECT_TRUE(prepareReplyArea(area)) << "killed at call " << n;
        EXPECT_EQ(recordsOf(area.replyFile("mail")), mail) << "killed at call " << n;
        EXPECT_EQ(recordsOf(area.replyFile("news")), news) << "killed at call " << n;
        EXPECT_EQ(strayFiles(area.directory), std::vector<std::string>{}) << "killed at call " << n;
    }

    TempDir home;
    ReplyArea area;
    ErrorRecorder recorder;
    std::vector<std::string> mail = sorted({letter("left over"), letter("one"), letter("two")});
    std::vector<std::string> news = {letter("post")};
};

TEST_F(ReplyPacketKills, PackingKilledAtEveryStepKeepsEachMessageOnce) {
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 200);
        freshArea();
        // A packet message file in another letter case from a compress that failed, beside
        // the reply files queued since.
        writeFile(area.directory + "/REPLIES", "MAIL\tmail\tb\n");
        writeFile(area.directory + "/mail.msg", bigEndianRecord(letter("left over")));
        writeFile(area.replyFile("mail"), record(letter("one")) + record(letter("two")));
        writeFile(area.replyFile("news"), record(letter("post")));
        bool killed = killpoints::runKilledAt(n, [&] { packReplies(area); });
        expectEachOnce(n);
        if (!killed) break;
    }
    EXPECT_GT(n, 6); // every move has its steps
}

TEST_F(ReplyPacketKills, UnpackingKilledAtEveryStepKeepsEachMessageOnce) {
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 200);
        freshArea();
        writeFile(area.directory + "/REPLIES", "MAIL\tmail\tb\nNEWS\tnews\tB\n");
        writeFile(area.directory + "/MAIL.MSG",
                  bigEndianRecord(letter("left over")) + bigEndianRecord(letter("one")));
        writeFile(area.replyFile("mail"), record(letter("two")));
        writeFile(area.directory + "/NEWS.MSG", bigEndianRecord(letter("post")));
        bool killed = killpoints::runKilledAt(n, [&] { prepareReplyArea(area); });
        expectEachOnce(n);
        if (!killed) break;
    }
    EXPECT_GT(n, 4);
}

// The compressor (zip -m) writes the packet, then removes the files it took, in its own
// order; stopped in between, any of them may be left. However it was stopped, the next run
// sends every message once.
TEST_F(ReplyPacketKills, CompressorStoppedAfterThePacketSendsEachMessageOnce) {
    const std::vector<std::string> leftBehind[] = {
        {"REPLIES", "MAIL.MSG", "NEWS.MSG"},
        {"REPLIES", "NEWS.MSG"},
        {"REPLIES"},
        {"MAIL.MSG", "NEWS.MSG"},
        {"NEWS.MSG"},
        {},
    };
    for (const std::vector<std::string>& kept : leftBehind) {
        std::string keptText;
        for (const std::string& name : kept)
            keptText += name + " ";
        freshArea();
        std::filesystem::remove(area.packetPath);
        writeFile(area.replyFile("mail"), record(letter("one")) + record(letter("two")));
        writeFile(area.replyFile("news"), record(letter("post")));
        // Packs, then removes what the stopped compressor had removed already.
        std::string script = home / "stopped.sh";
        std::string removals;
        for (const char* name : {"REPLIES", "MAIL.MSG", "NEWS.MSG"})
            if (std::find(kept.begin(), kept.end(), name) == kept.end())
                removals += std::string(" \"$2/") + name + "\"";
        writeFile(script, "zip -jqr \"$1\" \"$2\" && rm -f" + removals + " && exit 1\n");
        area.compress = "sh " + script + " %f %d";
        EXPECT_EQ(packReplies(area), PackResult::failed) << keptText;

        area.compress = "zip -jmqr %f %d";
        area.uncompress = "unzip -oq %f -d %d";
        ASSERT_TRUE(prepareReplyArea(area)) << keptText;
        writeFile(area.replyFile("mail"),
                  readFile(area.replyFile("mail")) + record(letter("three")));
        ASSERT_EQ(packReplies(area), PackResult::packed) << keptText;

        TempDir look;
        ASSERT_EQ(std::system(("unzip -oq " + area.packetPath + " -d " + look.path()).c_str()), 0);
        ReplyArea unpacked = area;
        unpacked.directory = look.path();
        ASSERT_TRUE(unpackReplyFile(unpacked, "mail"));
        ASSERT_TRUE(unpackReplyFile(unpacked, "news"));
        EXPECT_EQ(recordsOf(look / "mail"), sorted({letter("one"), letter("two"), letter("three")}))
            << keptText;
        EXPECT_EQ(recordsOf(look / "news"), news) << keptText;
        area.compress = "true";
        area.uncompress = "true";
    }
}

} // namespace
