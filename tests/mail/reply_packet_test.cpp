/*
 * Checks that queued replies survive the trip into a packet and back, including when a step on the
 * way fails. A reply file holds records with their lengths in native byte order; packReplies turns
 * it into MAIL.MSG or NEWS.MSG with big-endian lengths, lists it in REPLIES and runs the compress
 * command on the directory. prepareReplyArea goes the other way, and the REPLIES file it leaves
 * tells later calls that the packet is already unpacked. The tests drive these calls against real
 * files in a temporary directory and with real shell commands, so zip, unzip, python3 and flock
 * must be installed.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "mail_test_support.h"
#include "replies/reply_packet.h"
#include "store/error_report.h"

using namespace mailtest;

namespace {

// bodySize is the least size of the whole text, headers included, not of the body. The headers
// take 35 bytes plus the subject, so the default of 20 adds no body line at all, while
// message("a", 40) starts at 36 bytes and grows by one 10-byte line to 46.
std::string message(const std::string& subject, size_t bodySize = 20) {
    std::string text = "To: someone@example.org\nSubject: " + subject + "\n\n";
    while (text.size() < bodySize)
        text += "body line\n";
    return text;
}

// Builds a message of exactly the given size: 12 bytes of header, the filler and a final newline,
// so 300 gives 287 times 'x'. The size must be at least 13, or the unsigned subtraction wraps
// round to a huge count.
std::string sized(size_t size) {
    std::string text = "Subject: s\n\n";
    text += std::string(size - text.size() - 1, 'x');
    return text + "\n";
}

// Gives each test a fresh reply area, since gtest constructs the fixture anew for every test.
// Tests that need to look at the packet files afterwards replace the compress command, because the
// one set here moves them away.
class ReplyPacket : public ::testing::Test {
  protected:
    ReplyPacket() {
        area.directory = home / "replies";
        area.packetPath = home / "reply.zip";
        // -m deletes the files once they are in the archive and -j stores them without their
        // directory, so that unpacking with -d puts them straight into the reply directory.
        area.compress = "zip -jmqr %f %d";
        // -o overwrites without asking; a question from unzip would leave the test waiting for an
        // answer.
        area.uncompress = "unzip -oq %f -d %d";
        ::mkdir(area.directory.c_str(), 0700);
    }
    std::string replies() const { return readFile(area.directory + "/REPLIES"); }

    // Declared before the other members, so it is constructed before them and destroyed after
    // them; the paths in area lie inside it.
    TempDir home;
    ReplyArea area;
    // Collects the reported errors, so that a test can compare the exact texts or require that
    // there were none.
    ErrorRecorder recorder;
};

} // namespace

// 300 is 0x012C, a length whose two low bytes differ, so a wrong byte order cannot go unnoticed:
// the reply file starts with 2C 01 00 00 and the packet file with 00 00 01 2C.
TEST_F(ReplyPacket, LengthBytesOfA300ByteMessage) {
    std::string text = sized(300);
    ASSERT_EQ(text.size(), 300u);
    writeFile(area.replyFile("mail"), record(text));
    // The explicit count of 4 is needed because the literal contains zero bytes, at which a plain
    // C string would end.
    EXPECT_EQ(readFile(area.replyFile("mail")).substr(0, 4), std::string("\x2C\x01\x00\x00", 4));

    FileHandle index = openPrivate(area.directory + "/REPLIES", "wb");
    ASSERT_TRUE(makePacketFile(area, "mail", index.get()));
    // The index is released before it is read back, so that the line written through it has
    // reached the file.
    index.reset();
    EXPECT_EQ(readFile(area.directory + "/MAIL.MSG"), std::string("\x00\x00\x01\x2C", 4) + text);
    EXPECT_FALSE(exists(area.replyFile("mail")));
    EXPECT_EQ(replies(), "MAIL\tmail\tb\n");
}

// The news file is created first, yet the mail line must come first: the order in REPLIES does not
// follow the order in which the files were made.
TEST_F(ReplyPacket, RepliesLinesMailFirst) {
    writeFile(area.replyFile("news"), record(message("n")));
    writeFile(area.replyFile("mail"), record(message("m")));
    // "true" succeeds without touching a file, so REPLIES stays in the directory where it can be
    // read.
    area.compress = "true";
    EXPECT_EQ(packReplies(area), PackResult::packed);
    EXPECT_EQ(replies(), "MAIL\tmail\tb\nNEWS\tnews\tB\n");
    EXPECT_TRUE(recorder.errors.empty());
}

// An empty reply file must not produce a REPLIES line that points to a packet file without
// messages. It is removed, and the news beside it is packed as usual.
TEST_F(ReplyPacket, EmptyReplyFileIsDeletedWithoutLine) {
    writeFile(area.replyFile("mail"), "");
    writeFile(area.replyFile("news"), record(message("n")));
    area.compress = "true";
    EXPECT_EQ(packReplies(area), PackResult::packed);
    EXPECT_FALSE(exists(area.replyFile("mail")));
    EXPECT_EQ(replies(), "NEWS\tnews\tB\n");
}

// An empty mail file counts as nothing queued. No REPLIES file is there, so the old packet has not
// been unpacked and must stay as it is. Its content is no zip archive either, and still no error
// may be reported.
TEST_F(ReplyPacket, NothingQueuedLeavesPacketAlone) {
    writeFile(area.packetPath, "old packet");
    writeFile(area.replyFile("mail"), "");
    EXPECT_EQ(packReplies(area), PackResult::nothing);
    EXPECT_EQ(readFile(area.packetPath), "old packet");
    EXPECT_FALSE(exists(area.directory + "/REPLIES"));
    EXPECT_TRUE(recorder.errors.empty());
}

// A zero length ends the records, and what follows it must not be taken for another length: the
// tail keeps its bytes in both directions. The messages are 46 and 306 bytes long, so the second
// length stands at offset 50 and is found only if the first was read in the right byte order.
TEST_F(ReplyPacket, ConvertLengthsBothWaysLeavesEndMark) {
    std::string a = message("a", 40), b = message("b", 300);
    std::string tail = std::string(4, '\0') + "trailing";
    writeFile(home / "f", record(a) + record(b) + tail);
    ASSERT_TRUE(convertLengths(home / "f", LengthDirection::toPacket));
    EXPECT_EQ(readFile(home / "f"), bigEndianRecord(a) + bigEndianRecord(b) + tail);
    ASSERT_TRUE(convertLengths(home / "f", LengthDirection::toNative));
    EXPECT_EQ(readFile(home / "f"), record(a) + record(b) + tail);
}

// Lets Python's zipfile, struct and email modules read the packet, so the format is checked by a
// reader that shares no code with the writer. A mistake made alike in packing and unpacking would
// pass a plain round trip.
TEST_F(ReplyPacket, ZipRoundTripAndPythonParsesThePacket) {
    std::string m1 = message("first mail", 100), m2 = message("second mail", 5000);
    std::string n1 = "Newsgroups: comp.test\nSubject: a post\n\nhello\n";
    writeFile(area.replyFile("mail"), record(m1) + record(m2));
    writeFile(area.replyFile("news"), record(n1));
    // An assertion rather than an expectation, since everything below needs the packet.
    ASSERT_EQ(packReplies(area), PackResult::packed);
    ASSERT_TRUE(exists(area.packetPath));
    // The default compress command moves every file of the reply area into the packet.
    EXPECT_FALSE(exists(area.replyFile("mail")));
    EXPECT_FALSE(exists(area.directory + "/MAIL.MSG"));

    TempDir look;
    std::string listing = look / "listing";
    // Walks the records by their big-endian lengths and stops at a length of zero or less, or when
    // fewer than four bytes remain. The archive names are sorted, so the order in which zip stored
    // them does not matter.
    std::string script = "import email, struct, sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "out = open(sys.argv[2], 'w')\n"
                         "out.write(' '.join(sorted(z.namelist())) + '\\n')\n"
                         "out.write(z.read('REPLIES').decode())\n"
                         "for name in ('MAIL.MSG', 'NEWS.MSG'):\n"
                         "    data = z.read(name); pos = 0\n"
                         "    while pos + 4 <= len(data):\n"
                         "        (n,) = struct.unpack('>i', data[pos:pos + 4])\n"
                         "        if n <= 0: break\n"
                         "        msg = email.message_from_bytes(data[pos + 4:pos + 4 + n])\n"
                         "        out.write(name + ': ' + msg['Subject'] + '\\n')\n"
                         "        pos += 4 + n\n";
    writeFile(look / "read.py", script);
    // The / of TempDir binds tighter than +, so the script's path is complete before the command
    // is joined together. An exception in the script gives a nonzero status and fails here.
    ASSERT_EQ(std::system(
                  ("python3 " + look / "read.py" + " " + area.packetPath + " " + listing).c_str()),
              0);
    EXPECT_EQ(readFile(listing), "MAIL.MSG NEWS.MSG REPLIES\n"
                                 "MAIL\tmail\tb\nNEWS\tnews\tB\n"
                                 "MAIL.MSG: first mail\n"
                                 "MAIL.MSG: second mail\n"
                                 "NEWS.MSG: a post\n");

    // The next run unpacks the packet back into the reply area, byte for byte.
    EXPECT_TRUE(prepareReplyArea(area));
    EXPECT_EQ(readFile(area.replyFile("mail")), record(m1) + record(m2));
    EXPECT_EQ(readFile(area.replyFile("news")), record(n1));
    // The index stays after unpacking while MAIL.MSG goes, because its messages are now back in
    // the reply file.
    EXPECT_TRUE(exists(area.directory + "/REPLIES"));
    EXPECT_FALSE(exists(area.directory + "/MAIL.MSG"));
    EXPECT_TRUE(recorder.errors.empty());
}

// Follows one message through a failed run and the next good one. It is in MAIL.MSG after the
// failure, back in the reply file after prepareReplyArea, and in MAIL.MSG again, now ahead of a
// second message.
TEST_F(ReplyPacket, FailedCompressLosesNothing) {
    std::string m1 = message("one"), m2 = message("two");
    writeFile(area.replyFile("mail"), record(m1));
    // "false" does nothing but exit with a failure status, so the packet files are already written
    // when the error arises.
    area.compress = "false";
    EXPECT_EQ(packReplies(area), PackResult::failed);
    EXPECT_EQ(
        recorder.errors,
        std::vector<std::string>{"pack failed (the compress command failed): " + area.packetPath});
    EXPECT_EQ(readFile(area.directory + "/MAIL.MSG"), bigEndianRecord(m1));
    EXPECT_EQ(replies(), "MAIL\tmail\tb\n");

    // Next run: the packet message file left beside REPLIES becomes the reply file again, so the
    // reply lists show it; a new message is queued after it.
    EXPECT_TRUE(prepareReplyArea(area));
    EXPECT_EQ(readFile(area.replyFile("mail")), record(m1));
    EXPECT_FALSE(exists(area.directory + "/MAIL.MSG"));
    // Writes both records, the restored message and the new one, as the reply file would hold them
    // after another message was queued.
    writeFile(area.replyFile("mail"), record(m1) + record(m2));
    area.compress = "true";
    EXPECT_EQ(packReplies(area), PackResult::packed);
    // "true" moves nothing, so the packet file is still there to compare. The first message must
    // appear once and not twice, although it was converted in both runs.
    EXPECT_EQ(readFile(area.directory + "/MAIL.MSG"), bigEndianRecord(m1) + bigEndianRecord(m2));
    EXPECT_FALSE(exists(area.replyFile("mail")));
    EXPECT_EQ(replies(), "MAIL\tmail\tb\n");
}

// The reply file may go only after its packet file is complete. When that cannot be written, the
// messages stay where they were and REPLIES gets no line for them.
TEST_F(ReplyPacket, FailedPacketWriteKeepsReplyFile) {
    std::string m1 = message("one");
    writeFile(area.replyFile("mail"), record(m1));
    // A directory where the packet message file goes: neither read nor replaced.
    ::mkdir((area.directory + "/MAIL.MSG").c_str(), 0700);
    FileHandle index = openPrivate(area.directory + "/REPLIES", "wb");
    EXPECT_FALSE(makePacketFile(area, "mail", index.get()));
    index.reset();
    EXPECT_EQ(readFile(area.replyFile("mail")), record(m1));
    EXPECT_EQ(replies(), "");
}

// Starts from a packet built by hand, with no reply directory at all; prepareReplyArea has to cope
// with the missing directory.
TEST_F(ReplyPacket, LeftOverPacketIsUnpacked) {
    std::string m1 = message("from the packet");
    TempDir build;
    writeFile(build / "MAIL.MSG", bigEndianRecord(m1));
    writeFile(build / "REPLIES", "MAIL\tmail\tb\n");
    // Changing into the build directory first stores the files under their bare names.
    ASSERT_EQ(
        std::system(
            ("cd " + build.path() + " && zip -q " + area.packetPath + " MAIL.MSG REPLIES").c_str()),
        0);
    ::rmdir(area.directory.c_str());
    EXPECT_TRUE(prepareReplyArea(area));
    EXPECT_EQ(readFile(area.replyFile("mail")), record(m1));
    // The packet holds no NEWS.MSG, so no empty news file may appear either.
    EXPECT_FALSE(exists(area.replyFile("news")));
    // Already unpacked: the REPLIES index stops a second unpack.
    writeFile(area.replyFile("mail"), "");
    EXPECT_TRUE(prepareReplyArea(area));
    // The emptied file stays empty. A second unpack would bring back a message that had been
    // removed since the first one.
    EXPECT_EQ(readFile(area.replyFile("mail")), "");
}

TEST_F(ReplyPacket, UnpackFailureIsShown) {
    writeFile(area.packetPath, "not a zip file");
    EXPECT_FALSE(prepareReplyArea(area));
    EXPECT_EQ(recorder.errors, std::vector<std::string>{"unpack failed: " + area.packetPath});
}

// The packet may hold replies that were never unpacked, so packing over it would lose them. With
// new mail waiting and the old packet unreadable, packReplies must fail and leave both files as
// they were.
TEST_F(ReplyPacket, QueuedBesideAnUnopenedPacketIsNotPackedOverIt) {
    writeFile(area.packetPath, "not a zip file");
    writeFile(area.replyFile("mail"), record(message("new")));
    EXPECT_EQ(packReplies(area), PackResult::failed);
    EXPECT_EQ(readFile(area.packetPath), "not a zip file");
    EXPECT_EQ(readFile(area.replyFile("mail")), record(message("new")));
}

// Packet file names are matched whatever the case of their letters. Messages already queued stay
// in front and the unpacked ones are added after them, so neither set replaces the other.
TEST_F(ReplyPacket, UnpackAcceptsOtherLetterCasesAndKeepsExistingFile) {
    std::string mine = message("already here"), packed = message("from packet");
    writeFile(area.replyFile("mail"), record(mine));
    writeFile(area.directory + "/mail.msg", bigEndianRecord(packed));
    ASSERT_TRUE(unpackReplyFile(area, "mail"));
    EXPECT_EQ(readFile(area.replyFile("mail")), record(mine) + record(packed));
    EXPECT_FALSE(exists(area.directory + "/mail.msg"));

    // Here no news reply file exists yet, and unpacking creates it.
    writeFile(area.directory + "/News.Msg", bigEndianRecord(packed));
    ASSERT_TRUE(unpackReplyFile(area, "news"));
    EXPECT_EQ(readFile(area.replyFile("news")), record(packed));
}

// The packet file is the only copy of its messages until the reply file is written, so a failed
// write must leave it in place with its lengths still big-endian.
TEST_F(ReplyPacket, UnpackThatCannotWriteKeepsPacketFile) {
    std::string packed = message("from packet");
    writeFile(area.directory + "/MAIL.MSG", bigEndianRecord(packed));
    ::mkdir(area.replyFile("mail").c_str(), 0700); // the reply file's name is taken
    EXPECT_FALSE(unpackReplyFile(area, "mail"));
    EXPECT_EQ(readFile(area.directory + "/MAIL.MSG"), bigEndianRecord(packed));
}

TEST_F(ReplyPacket, PacketUnderHomeIsOwnerOnly) {
    ScopedEnv homeVariable("HOME", home.path().c_str());
    // With this umask a file created in the ordinary way gets mode 0644, so 0600 shows that the
    // packet was restricted on purpose.
    mode_t old = ::umask(022);
    writeFile(area.replyFile("mail"), record(message("private mail")));
    // The result is kept in a variable, because a failing ASSERT returns from the test at once and
    // would leave the umask changed for the whole process.
    bool packed = packReplies(area) == PackResult::packed;
    ::umask(old);
    ASSERT_TRUE(packed);
    struct stat info {};
    ASSERT_EQ(::stat(area.packetPath.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A packet that cannot be written is a failure with its cause; the messages stay queued.
TEST_F(ReplyPacket, PacketThatCannotBeWrittenNamesTheCause) {
    std::string m1 = message("one");
    writeFile(home / "file", "a file where a directory should be");
    // The path goes through a regular file, so the system refuses it with ENOTDIR, and that cause
    // has to appear in the error text.
    area.packetPath = home / "file/reply.zip";
    writeFile(area.replyFile("mail"), record(m1));
    EXPECT_EQ(packReplies(area), PackResult::failed);
    EXPECT_EQ(recorder.errors,
              std::vector<std::string>{"pack failed (Not a directory): " + area.packetPath});
    // After the failure the message can be taken back into the reply file, just as after a failed
    // compress command.
    EXPECT_TRUE(prepareReplyArea(area));
    EXPECT_EQ(readFile(area.replyFile("mail")), record(m1));
}

TEST_F(ReplyPacket, FullDiskWhilePackingNamesTheCauseAndKeepsTheMessages) {
    std::string big = message("big", 20000), small = message("small");
    // The small record comes first and would fit under the limit, while the big one of 20008 bytes
    // does not, so the write fails with part of the mail possibly done already.
    writeFile(area.replyFile("mail"), record(small) + record(big));
    writeFile(area.replyFile("news"), record(small));
    // A file-size limit makes the packet message file's write fail as a full disk would.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    limit.rlim_cur = 8192;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, the "File too large" in the expected error.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Checked only after the limit and the handler are restored, so that the test's own output and
    // files are not held to the 8192 bytes.
    PackResult result = packReplies(area);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, PackResult::failed);
    EXPECT_EQ(recorder.errors,
              std::vector<std::string>{"pack failed (File too large): " + area.packetPath});
    EXPECT_FALSE(exists(area.packetPath));
    EXPECT_TRUE(prepareReplyArea(area));
    // Both messages are there once and in their old order, so a partly written packet file has
    // neither replaced nor doubled them.
    EXPECT_EQ(recordTexts(readFile(area.replyFile("mail"))),
              (std::vector<std::string>{small, big}));
    EXPECT_EQ(recordTexts(readFile(area.replyFile("news"))), std::vector<std::string>{small});
}

// The packet holds private mail wherever the reply setting puts it.
TEST_F(ReplyPacket, PacketOutsideHomeIsOwnerOnly) {
    TempDir elsewhere;
    // HOME names a directory that does not exist and the packet goes to a second temporary
    // directory, so the packet does not lie under the home directory.
    ScopedEnv homeVariable("HOME", (home / "not-here").c_str());
    area.packetPath = elsewhere / "reply.zip";
    mode_t old = ::umask(022);
    writeFile(area.replyFile("mail"), record(message("private mail")));
    // A compressor that would leave the packet as its umask makes it.
    writeFile(home / "touch.sh", "touch \"$1\"\n");
    // The script gets the packet path as its argument and creates the file under umask 022 if it
    // is not there yet, which alone would give mode 0644.
    area.compress = "sh " + home / "touch.sh" + " %f";
    PackResult result = packReplies(area);
    ::umask(old);
    ASSERT_EQ(result, PackResult::packed);
    struct stat info {};
    ASSERT_EQ(::stat(area.packetPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Every message of an unpacked packet deleted in the reply lists: none of them is sent.
TEST_F(ReplyPacket, AnUnpackedPacketWhoseMessagesWereAllDeletedGoes) {
    // Packing and unpacking once leaves both the old packet and the REPLIES index in place, the
    // state the deletion starts from.
    writeFile(area.replyFile("mail"), record(message("to be deleted")));
    ASSERT_EQ(packReplies(area), PackResult::packed);
    ASSERT_TRUE(exists(area.packetPath));
    ASSERT_TRUE(prepareReplyArea(area));
    ASSERT_EQ(readFile(area.replyFile("mail")), record(message("to be deleted")));
    writeFile(area.replyFile("mail"), ""); // what the reply list leaves after the delete
    // The result is the same as when nothing was ever queued, but here the packet must go: it was
    // unpacked, and its messages were deleted since. If it stayed, they would still be in it.
    EXPECT_EQ(packReplies(area), PackResult::nothing);
    EXPECT_FALSE(exists(area.packetPath));
    EXPECT_FALSE(exists(area.replyFile("mail")));
    EXPECT_FALSE(exists(area.directory + "/REPLIES"));
    EXPECT_TRUE(recorder.errors.empty());
}

// Another kelp waits while this one packs: the replies directory is locked meanwhile.
TEST_F(ReplyPacket, PackingHoldsTheReplyAreaLock) {
    writeFile(area.replyFile("mail"), record(message("one")));
    std::string script = home / "look.sh";
    // flock -n gives up at once when the lock is taken, so the script never waits for the process
    // that started it. It writes what it found to its first argument, which is the packet path
    // while packing.
    writeFile(script, "if flock -n \"$2\" true; then echo free; else echo held; fi > \"$1\"\n");
    area.compress = "sh " + script + " %f %d";
    // The lock has to be held while the compress command runs, not just while the packet files are
    // written.
    ASSERT_EQ(packReplies(area), PackResult::packed);
    EXPECT_EQ(readFile(area.packetPath), "held\n");
    // And it is given back.
    ASSERT_EQ(std::system(("sh " + script + " " + home / "after " + area.directory).c_str()), 0);
    EXPECT_EQ(readFile(home / "after"), "free\n");
}
