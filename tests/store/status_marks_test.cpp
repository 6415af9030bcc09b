/*
 * Checks copying one message into a folder stream with a status letter in its header, and
 * appending such a record to a named folder. The fixture's helper puts the input into a file of a
 * temporary directory, runs the copy on stdio streams and reads the output back, to be compared
 * with a record built from the expected text. The failure tests look at both the false result and
 * the exact error text, which goes to stderr unless an ErrorRecorder is alive. The append tests
 * use real directories, so file permissions and names that point elsewhere are checked on disk.
 */
#include "store/status_marks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/file_handle.h"
#include "store_test_support.h"

using namespace storetest;

namespace {

class StatusMarksTest : public ::testing::Test {
  protected:
    // Copies `message` (given length `length`, default its size) and returns the output bytes.
    std::string copy(const std::string& message, char status, bool* ok = nullptr,
                     int64_t length = -1, const std::string& after = "NEXT") {
        // By default the file is longer than the length passed on, so a copy that read to the end
        // of the file would take NEXT into its output and fail the comparison.
        writeFile(dir / "in", message + after);
        FileHandle in(std::fopen((dir / "in").c_str(), "rb"));
        FileHandle out(std::fopen((dir / "out").c_str(), "w+b"));
        // A negative length stands for the message's own size; a caller gives a larger one to make
        // the input run out early.
        bool result = copyWithStatus(
            out.get(), in.get(), uint32_t(length < 0 ? message.size() : size_t(length)), status);
        if (ok) *ok = result;
        // Written bytes may still sit in the stdio buffer, so the stream is given up before the
        // file is read by its path.
        out.reset();
        return readFile(dir / "out");
    }

    // The size goes in front as four bytes and is that of the finished text, so an added field
    // counts: "From: a\n\nbody\n" has 14 bytes, and 26 with "X-Status: U\n" in it.
    static std::string record(const std::string& text) {
        std::string bytes;
        le32(bytes, uint32_t(text.size()));
        return bytes + text;
    }

    TempDir dir;
};

TEST_F(StatusMarksTest, Table) {
    struct Case {
        const char* message;
        char status;
        const char* expected;
    };
    // A blank status is written as the letter U, both when a field is replaced and when one is
    // added. What stands before the letter is kept, such as the lower-case name and the tab in the
    // third case.
    const Case cases[] = {
        // An existing field gets the letter; the length stays.
        {"From: a\nX-Status: U\n\nbody\n", 'R', "From: a\nX-Status: R\n\nbody\n"},
        {"X-Status: R\n\nbody\n", ' ', "X-Status: U\n\nbody\n"},
        {"x-status:\tN\n\n", 'O', "x-status:\tO\n\n"},
        // No field: one is added at the end of the header.
        {"From: a\n\nbody\n", ' ', "From: a\nX-Status: U\n\nbody\n"},
        {"From: a\n\nX-Status: R\n", 'D', "From: a\nX-Status: D\n\nX-Status: R\n"},
        // Not the field: no blank after the colon.
        {"X-Status:R\n\n", 'R', "X-Status:R\nX-Status: R\n\n"},
        // Only the first field changes.
        {"X-Status: N\nX-Status: N\n\n", 'O', "X-Status: O\nX-Status: N\n\n"},
        // Status 0 copies untouched.
        {"X-Status: U\n\nbody\n", 0, "X-Status: U\n\nbody\n"},
        {"From: a\n\nbody\n", 0, "From: a\n\nbody\n"},
        // Header without a blank line, and a field without a letter.
        {"From: a\nSubject: b", 'R', "From: a\nSubject: b\nX-Status: R\n"},
        {"From: a", 0, "From: a"},
        {"X-Status: \n\n", 'R', "X-Status: R\n\n"},
        {"", 'R', "X-Status: R\n"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(copy(c.message, c.status, &ok), record(c.expected)) << c.message;
        EXPECT_TRUE(ok);
    }
}

// The first input has no blank line within its length, but the bytes after it begin with one. The
// field has to go at the counted end, not at the next blank line in the file.
TEST_F(StatusMarksTest, StopsAtTheMessageEnd) {
    // The next record's bytes follow in the input and stay out of this one.
    EXPECT_EQ(copy("From: a\n", 'R', nullptr, -1, "\nNext: b\n\n"),
              record("From: a\nX-Status: R\n"));
    EXPECT_EQ(copy("A: 1\n\nlong body " + std::string(2000, 'b'), 0),
              record("A: 1\n\nlong body " + std::string(2000, 'b')));
}

// The length claims 100 bytes while the file holds 11, so the input ends inside the message.
TEST_F(StatusMarksTest, ReadErrorIsReported) {
    testing::internal::CaptureStderr();
    bool ok = true;
    copy("A: 1\n\nbody\n", 'R', &ok, 100, "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error reading message\n");
}

// Opening /dev/full succeeds and writing to it fails for lack of space. The length 100006 is 6
// header bytes plus the 100000 of the body.
TEST_F(StatusMarksTest, WriteErrorIsReported) {
    writeFile(dir / "in", "A: 1\n\n" + std::string(100000, 'x'));
    FileHandle in(std::fopen((dir / "in").c_str(), "rb"));
    FileHandle out(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(out);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(copyWithStatus(out.get(), in.get(), 100006, 'R'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing message\n");
}

TEST_F(StatusMarksTest, AppendCreatesTheFolderPrivately) {
    writeFile(dir / "in", "From: a\n\nhi\n");
    FileHandle in(std::fopen((dir / "in").c_str(), "rb"));
    ASSERT_TRUE(appendToFolder(dir.path(), "saved", in.get(), 12, 'R'));
    // The first append has read the 12 bytes of the message, so the stream goes back to the start
    // for the second. That one must land behind the first record, not replace it.
    std::rewind(in.get());
    ASSERT_TRUE(appendToFolder(dir.path(), "saved", in.get(), 12, 0));
    EXPECT_EQ(readFile(dir / "saved"),
              record("From: a\nX-Status: R\n\nhi\n") + record("From: a\n\nhi\n"));
    struct stat status;
    ASSERT_EQ(stat((dir / "saved").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(StatusMarksTest, AppendReportsAFolderThatCannotBeCreated) {
    writeFile(dir / "in", "A: 1\n\n");
    FileHandle in(std::fopen((dir / "in").c_str(), "rb"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(appendToFolder(dir / "missing", "f", in.get(), 6, 'R'));
    // The slash operator binds tighter than the plus, so the path is joined before the message is
    // put around it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create " + dir / "missing/f" + "\n");
}

} // namespace

namespace {

// While a sink is installed (the screen is up) the failures reach it, not the error output.
TEST_F(StatusMarksTest, FailuresGoToTheInstalledReport) {
    writeFile(dir / "in", "A: 1\n\n" + std::string(100000, 'x'));
    FileHandle in(std::fopen((dir / "in").c_str(), "rb"));
    FileHandle full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full);
    // Declared before the first failing call and alive to the end of the test, so that both
    // messages are collected in the order they occur.
    ErrorRecorder recorder;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(copyWithStatus(full.get(), in.get(), 100006, 'R'));
    std::rewind(in.get());
    EXPECT_FALSE(appendToFolder(dir / "missing", "f", in.get(), 6, 'R'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(recorder.errors, (std::vector<std::string>{"Error writing message",
                                                         "Cannot create " + dir / "missing/f"}));
}

TEST_F(StatusMarksTest, OnlyPlainNamesAreFolders) {
    struct Case {
        const char* name;
        bool folder;
    };
    const Case cases[] = {
        {"saved", true},    {"INBOX", true},    {"a.b", true},     {"x..", true},
        {"", false},        {".", false},       {"..", false},     {".hidden", false},
        {"nodir/x", false}, {"../../x", false}, {"/tmp/x", false}, {"x/", false},
        {"../x", false},
    };
    writeFile(dir / "in", "A: 1\n\n");
    // The mail directory two levels down, with a subdirectory: every escape would succeed.
    std::string mail = dir / "a/b/mail";
    // This also creates a, a/b and mail. From mail, ../../x would land at a/x and ../x at a/b/x,
    // which is where the checks at the end look.
    std::filesystem::create_directories(mail + "/nodir");
    for (const Case& c : cases) {
        EXPECT_EQ(isFolderName(c.name), c.folder) << c.name;
        FileHandle in(std::fopen((dir / "in").c_str(), "rb"));
        // A new recorder for each case, so its list holds no message from an earlier name.
        ErrorRecorder recorder;
        EXPECT_EQ(appendToFolder(mail, c.name, in.get(), 6, ' '), c.folder) << c.name;
        if (!c.folder) {
            EXPECT_EQ(recorder.errors, std::vector<std::string>{"Invalid folder name"}) << c.name;
        }
    }
    EXPECT_FALSE(exists(dir / "a/x"));
    EXPECT_FALSE(exists(dir / "a/b/x"));
    EXPECT_FALSE(exists(mail + "/nodir/x"));
    EXPECT_FALSE(exists(mail + "/.hidden"));
}

} // namespace
