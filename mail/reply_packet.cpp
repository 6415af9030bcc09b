/*
 * Moves queued messages between the native reply files and one compressed packet. A record is a
 * four-byte length followed by that many bytes; reply files keep the length little-endian, the
 * .MSG files of a packet big-endian, and merging changes nothing but these lengths. Unpacking runs
 * the uncompress command and appends the .MSG records to the reply files; packing merges the other
 * way, lists the results in REPLIES and runs the compress command. Merged files are committed
 * before their sources are removed.
 */
#include "mail/reply_packet.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/text_util.h"
#include "mail/external_command.h"
#include "store/error_report.h"
#include "store/file_rewrite.h"
#include "store/message_store.h"
#include "store/user_profile.h"

namespace {

// The prefix gets a closing slash so that a home of /home/a does not match /home/ab/x. With HOME
// unset or empty nothing counts as under it.
bool underHome(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return false;
    std::string prefix = home;
    if (prefix.back() != '/') prefix += '/';
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Bytes 00 00 01 02 give 258 as big-endian and 33619968 as little-endian. Values from 0x80000000
// up come out negative, which the record loops treat like zero: the end of the records.
int32_t lengthFrom(const unsigned char* bytes, ByteOrder order) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(bytes[i]) << (order == ByteOrder::little ? 8 * i : 8 * (3 - i));
    return int32_t(value);
}

void reverse4(unsigned char* bytes) {
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
}

bool copyRest(std::FILE* in, std::FILE* out) {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, n, out) != n) return false;
    return !std::ferror(in);
}

// The first four bytes of a file can be read: it holds at least the start of a record.
bool hasRecords(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    unsigned char bytes[4];
    return file && std::fread(bytes, 1, 4, file.get()) == 4;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upperCase(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return result;
}

struct Source {
    std::string path;
    ByteOrder order;
};

// Writes the records of every source, in order, into one file of the given order.
bool mergeRecords(const std::vector<Source>& sources, ByteOrder to, std::FILE* out) {
    for (size_t i = 0; i < sources.size(); ++i) {
        FileHandle in(std::fopen(sources[i].path.c_str(), "rb"));
        if (!in) return false;
        // Only the last source may keep its tail: bytes left behind the final record of an earlier
        // one would be read as the next source's length field.
        bool last = i + 1 == sources.size();
        if (!copyRecords(in.get(), out, sources[i].order, to, last)) return false;
    }
    return true;
}

} // namespace

ReplyArea ReplyArea::of(const UserProfile& profile, const MessageStore& store) {
    return ReplyArea{profile.repliesDir, profile.reply.value_or(std::string()), store.compress,
                     store.uncompress};
}

// Kind "mail" gives MAIL.MSG, the one spelling that packing writes; findPacketFiles accepts other
// cases too.
std::string ReplyArea::packetFile(const std::string& kind) const {
    return directory + "/" + upperCase(kind) + ".MSG";
}

// Copies record by record until the input ends or a length is zero or less. With keepTail, what
// stands there is copied byte for byte, its length field not reversed; without it, the tail is
// dropped and the copy still succeeds. False means a read or write error.
bool copyRecords(std::FILE* in, std::FILE* out, ByteOrder from, ByteOrder to, bool keepTail) {
    for (;;) {
        unsigned char field[4];
        size_t got = std::fread(field, 1, 4, in);
        if (got < 4) {
            if (std::ferror(in)) return false;
            return !keepTail || std::fwrite(field, 1, got, out) == got;
        }
        int32_t length = lengthFrom(field, from);
        if (length <= 0) {
            if (!keepTail) return true;
            return std::fwrite(field, 1, 4, out) == 4 && copyRest(in, out);
        }
        if (from != to) reverse4(field);
        if (std::fwrite(field, 1, 4, out) != 4) return false;
        // A record cut short by a damaged file keeps what there is of it.
        char buffer[8192];
        int64_t left = length;
        // Copies in pieces, so a record's size is not bounded by the buffer: 20000 bytes go as
        // 8192, 8192 and 3616.
        while (left > 0) {
            size_t piece = size_t(std::min<int64_t>(left, sizeof buffer));
            size_t n = std::fread(buffer, 1, piece, in);
            if (n > 0 && std::fwrite(buffer, 1, n, out) != n) return false;
            if (n < piece) return !std::ferror(in);
            left -= int64_t(n);
        }
    }
}

// Reverses each length field in place, leaving the bodies and the file's size alone. The direction
// must match the order the file has now: a length of 10 read in the wrong order is 167772160, and
// the next field would be sought there. A short field or a length of zero or less ends the walk as
// success.
bool convertLengths(const std::string& path, LengthDirection direction) {
    FileHandle file(std::fopen(path.c_str(), "r+b"));
    if (!file) return false;
    ByteOrder current = direction == LengthDirection::toNative ? ByteOrder::big : ByteOrder::little;
    int64_t position = 0;
    for (;;) {
        unsigned char field[4];
        if (std::fseek(file.get(), long(position), SEEK_SET) != 0) return false;
        if (std::fread(field, 1, 4, file.get()) != 4) break;
        int32_t length = lengthFrom(field, current);
        if (length <= 0) break;
        reverse4(field);
        // The read moved the position past the field, and an update stream needs a seek between
        // reading and writing anyway.
        if (std::fseek(file.get(), long(position), SEEK_SET) != 0 ||
            std::fwrite(field, 1, 4, file.get()) != 4)
            return false;
        // Steps over the field and the body: a record at 0 with length 10 puts the next field at
        // 14.
        position += int64_t(length) + 4;
    }
    // Buffered writes may fail only now, so the flush decides the result.
    return std::fflush(file.get()) == 0;
}

// Matches without regard to case, so MAIL.MSG and mail.msg can both be found. readdir promises no
// order; sorting makes the order of the merged records repeatable. A directory that cannot be
// opened gives an empty list.
std::vector<std::string> findPacketFiles(const ReplyArea& area, const std::string& kind) {
    std::vector<std::string> paths;
    DIR* directory = ::opendir(area.directory.c_str());
    if (!directory) return paths;
    std::string wanted = kind + ".MSG";
    while (dirent* entry = ::readdir(directory))
        if (equalsIgnoreCase(entry->d_name, wanted.c_str()))
            paths.push_back(area.directory + "/" + entry->d_name);
    ::closedir(directory);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool unpackReplyFile(const ReplyArea& area, const std::string& kind) {
    std::vector<std::string> packets = findPacketFiles(area, kind);
    if (packets.empty()) return true;
    std::string target = area.replyFile(kind);
    std::vector<Source> sources;
    // A reply file already there stays in native order; the packet's records follow its own.
    if (fileExists(target)) sources.push_back({target, ByteOrder::little});
    for (const std::string& packet : packets)
        sources.push_back({packet, ByteOrder::big});

    // The target may also be the first source, so the merged records go to a replacement that
    // takes its place only at commit.
    ReplacementFile out(target);
    if (!out.file() || !mergeRecords(sources, ByteOrder::little, out.file()) || !out.commit())
        return false;
    // Removed only after the commit: a failed merge keeps them, and after a good one they would be
    // merged a second time.
    for (const std::string& packet : packets)
        ::unlink(packet.c_str());
    return true;
}

bool prepareReplyArea(const ReplyArea& area) {
    if (!fileExists(area.directory)) ::mkdir(area.directory.c_str(), 0700);
    // An index already there means that the area is in use, so the packet is not unpacked over it.
    // Having no packet at all is no failure either.
    if (fileExists(area.directory + "/REPLIES")) return true;
    if (area.packetPath.empty() || !fileExists(area.packetPath)) return true;
    if (runCommand(area.uncompress, area.packetPath, area.directory, true) != 0) {
        reportError("unpack failed: %s", area.packetPath.c_str());
        return false;
    }
    bool unpacked = unpackReplyFile(area, "mail");
    // The call stands before the && so that news is unpacked even when mail failed.
    return unpackReplyFile(area, "news") && unpacked;
}

// Leaves one big-endian packet file for the kind and adds its line to the open index. False when
// there is nothing to pack or the merge failed; no index line is written then.
bool makePacketFile(const ReplyArea& area, const std::string& kind, std::FILE* replies) {
    std::string native = area.replyFile(kind);
    std::string canonical = area.packetFile(kind);
    std::vector<std::string> leftovers = findPacketFiles(area, kind);
    bool nativeExists = fileExists(native);
    bool nativeHasRecords = nativeExists && hasRecords(native);
    if (nativeExists && !nativeHasRecords) ::unlink(native.c_str());
    if (!nativeHasRecords && leftovers.empty()) return false;

    // A single leftover that already has the right name and order needs no merge, only its index
    // line.
    bool inPlace = !nativeHasRecords && leftovers.size() == 1 && leftovers[0] == canonical;
    if (!inPlace) {
        std::vector<Source> sources;
        for (const std::string& leftover : leftovers)
            sources.push_back({leftover, ByteOrder::big});
        // The reply file goes after the leftovers, and as the last source it is the one whose tail
        // is kept.
        if (nativeHasRecords) sources.push_back({native, ByteOrder::little});
        // The reply file is only removed once its packet form is safely on disk.
        ReplacementFile out(canonical);
        if (!out.file() || !mergeRecords(sources, ByteOrder::big, out.file()) || !out.commit())
            return false;
        if (nativeHasRecords) ::unlink(native.c_str());
        // The canonical name may be among the leftovers; by now it holds the merged result and
        // must stay.
        for (const std::string& leftover : leftovers)
            if (leftover != canonical) ::unlink(leftover.c_str());
    }
    // For mail the line is MAIL, mail and b, separated by tabs; news gets B.
    std::fprintf(replies, "%s\t%s\t%c\n", upperCase(kind).c_str(), kind.c_str(),
                 kind[0] == 'm' ? 'b' : 'B');
    return true;
}

bool packReplies(const ReplyArea& area) {
    std::string index = area.directory + "/REPLIES";
    // Something queued beside a packet that was never unpacked: deleting that packet below
    // would lose its messages, so unpack it first or leave everything as it is.
    bool pending = hasRecords(area.replyFile("mail")) || hasRecords(area.replyFile("news")) ||
                   !findPacketFiles(area, "mail").empty() || !findPacketFiles(area, "news").empty();
    if (pending && !fileExists(index) && !area.packetPath.empty() && fileExists(area.packetPath) &&
        !prepareReplyArea(area)) {
        reportError("pack failed: %s", area.packetPath.c_str());
        return false;
    }

    FileHandle replies = openPrivate(index, "wb");
    if (!replies) return false;
    bool mail = makePacketFile(area, "mail", replies.get());
    bool news = makePacketFile(area, "news", replies.get());
    // Closed by hand because index lines still in the buffer may fail to be written only here;
    // release keeps the handle from closing the file again.
    bool written = std::fclose(replies.release()) == 0;
    if (!mail && !news) {
        ::unlink(index.c_str());
        return false;
    }
    if (!written) {
        reportError("pack failed: %s", area.packetPath.c_str());
        return false;
    }
    ::unlink(area.packetPath.c_str());
    if (runCommand(area.compress, area.packetPath, area.directory, true) != 0) {
        reportError("pack failed: %s", area.packetPath.c_str());
        return false;
    }
    // The compressor creates the packet with the umask's permissions, but it carries private mail.
    if (underHome(area.packetPath)) ::chmod(area.packetPath.c_str(), 0600);
    return true;
}
