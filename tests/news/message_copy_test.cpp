/*
 * Copies one message out of a small folder file built for each test, to a plain file or to another
 * folder, and checks the bytes written and the errors reported. The code under test finds its
 * directories, its source folder and its error sink through globals, so SetUp points these at the
 * fixture's members and a temporary directory, and TearDown clears them. The article header says
 * where in the folder the message starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "news/message_copy.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/message_store.h"
#include "store/user_profile.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A record is the text's length in four bytes, lowest first, then the text: 300 is stored as 2C 01
// 00 00.
void putRecord(std::string& file, const std::string& text) {
    uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i)
        file += char((n >> (8 * i)) & 0xFF);
    file += text;
}

// Keeps just the latest error, so a test sees the last one reported.
struct Errors : ErrorReport {
    std::string last;
    void showError(const char* text) override { last = text; }
};

class MessageCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run side by side apart; anything an earlier run
        // left under the same name is removed first.
        root = fs::temp_directory_path() /
               ("kelp-copy-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "news");
        fs::create_directories(root / "mail");
        profile.home = root.string();
        profile.newsDir = (root / "news").string();
        profile.mailDir = (root / "mail").string();
        // The globals hold plain pointers to members of this fixture, so TearDown has to reset
        // them before the fixture is destroyed.
        theUserProfile = &profile;
        theMessageStore = &store;
        std::string folder;
        putRecord(folder, "First: x\n\nignored\n");
        // The offset is that of the length bytes, not of the text: the first record takes 4 + 18
        // bytes, so this is 22. Records on both sides show up a copy that starts or stops in the
        // wrong place.
        second = int32_t(folder.size());
        putRecord(folder, message);
        putRecord(folder, "Next: y\n\nafter\n");
        // The unnamed stream is closed at the end of the statement, so the folder is complete on
        // disk before it is read.
        std::ofstream(root / "folder", std::ios::binary) << folder;
        session.currentGroup = nullptr;
        session.currentFolderPath = (root / "folder").string();
        article.offset = second;
        setErrorReport(&errors);
    }
    void TearDown() override {
        setErrorReport(nullptr);
        theUserProfile = nullptr;
        theMessageStore = nullptr;
        fs::remove_all(root);
    }
    fs::path root;
    UserProfile profile;
    MessageStore store;
    ArticleHeader article;
    Errors errors;
    int32_t second = 0;
    // The second empty line belongs to the body; only the first one ends the header.
    const std::string message = "From: a\nSubject: s\n\nbody line\n\nsecond paragraph\n";
};

TEST_F(MessageCopy, SaveAppendsWholeMessageWriteOnlyBody) {
    ASSERT_TRUE(writeMessageToFile("saved", article, true));
    EXPECT_EQ(readFile((root / "news" / "saved").string()), message);
    // The same name again: the body must land behind the message already there, not replace it.
    ASSERT_TRUE(writeMessageToFile("saved", article, false));
    EXPECT_EQ(readFile((root / "news" / "saved").string()),
              message + "body line\n\nsecond paragraph\n");
    struct stat st;
    ASSERT_EQ(stat((root / "news" / "saved").c_str(), &st), 0);
    // The file must be readable and writable by its owner alone, as it holds private mail or news.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Write gives the body as it reads; Save keeps the message as it is stored.
TEST_F(MessageCopy, WriteDecodesAnEncodedBodySaveKeepsItStored) {
    // The =E9 is Latin-1 and must come out as the UTF-8 pair C3 A9. The = at the line's end is a
    // soft break, so "pla" and "=EEt" join into one word.
    const std::string encoded = "From: a\nSubject: =?utf-8?q?caf=C3=A9?=\nMIME-Version: 1.0\n"
                                "Content-Type: text/plain; charset=iso-8859-1\n"
                                "Content-Transfer-Encoding: quoted-printable\n\n"
                                "un caf=E9 cr=E8me, s'il vous pla=\n=EEt\n";
    std::string folder;
    putRecord(folder, encoded);
    // Opening the file this way empties it, so the three records from SetUp give way to this one
    // and the offset goes back to 0.
    std::ofstream(root / "folder", std::ios::binary) << folder;
    article.offset = 0;
    ASSERT_TRUE(writeMessageToFile("written", article, false));
    EXPECT_EQ(readFile((root / "news" / "written").string()),
              "un caf\xC3\xA9 cr\xC3\xA8me, s'il vous pla\xC3\xAEt\n");
    ASSERT_TRUE(writeMessageToFile("saved", article, true));
    EXPECT_EQ(readFile((root / "news" / "saved").string()), encoded);
}

// A name with a drive letter counts as absolute too; only a relative one is put under newsDir.
TEST_F(MessageCopy, AbsoluteNamesAreUsedAsTheyAre) {
    std::string absolute = (root / "elsewhere.txt").string();
    EXPECT_EQ(saveFilePath(absolute.c_str()), absolute);
    EXPECT_EQ(saveFilePath("c:file"), "c:file");
    EXPECT_EQ(saveFilePath("rel"), profile.newsDir + "/rel");
    ASSERT_TRUE(writeMessageToFile(absolute.c_str(), article, true));
    EXPECT_EQ(readFile(absolute), message);
}

// Missing parent directories are not created: the write fails and the error names the full path.
TEST_F(MessageCopy, UnwritableTargetIsReported) {
    std::string bad = (root / "no" / "such" / "dir").string();
    EXPECT_FALSE(writeMessageToFile(bad.c_str(), article, true));
    EXPECT_EQ(errors.last, "Cannot write file " + bad);
}

TEST_F(MessageCopy, MissingMessageFileFails) {
    session.currentFolderPath = (root / "missing").string();
    // The target is a good open file, so the failure can come only from the missing source folder.
    std::FILE* out = std::tmpfile();
    EXPECT_FALSE(copyMessage(out, article, true));
    std::fclose(out);
    EXPECT_EQ(errors.last, session.currentFolderPath + ": not found");
}

TEST_F(MessageCopy, AppendToFolderAddsStatus) {
    ASSERT_TRUE(appendMessageToFolder("saved", article));
    std::string folder = readFile((root / "mail" / "saved").string());
    EXPECT_NE(folder.find("X-Status: U\n"), std::string::npos);
    // The new folder is exactly one record: 4 length bytes, the message, and 12 for "X-Status: U"
    // with its line feed.
    EXPECT_EQ(folder.size(), 4 + message.size() + 12);
}

} // namespace
