#include "replies/reply_packet.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/text_util.h"
#include "replies/external_command.h"
#include "replies/record_move.h"
#include "replies/reply_area_lock.h"
#include "store/error_report.h"
#include "store/file_rewrite.h"
#include "store/message_store.h"
#include "store/user_profile.h"

namespace {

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

std::string upperCase(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return result;
}

} // namespace

ReplyArea ReplyArea::of(const UserProfile& profile, const MessageStore& store) {
    return ReplyArea{profile.repliesDir, profile.reply.value_or(std::string()), store.compress,
                     store.uncompress};
}

std::string ReplyArea::packetFile(const std::string& kind) const {
    return directory + "/" + upperCase(kind) + ".MSG";
}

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
        while (left > 0) {
            size_t piece = size_t(std::min<int64_t>(left, sizeof buffer));
            size_t n = std::fread(buffer, 1, piece, in);
            if (n > 0 && std::fwrite(buffer, 1, n, out) != n) return false;
            if (n < piece) return !std::ferror(in);
            left -= int64_t(n);
        }
    }
}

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
        if (std::fseek(file.get(), long(position), SEEK_SET) != 0 ||
            std::fwrite(field, 1, 4, file.get()) != 4)
            return false;
        position += int64_t(length) + 4;
    }
    return std::fflush(file.get()) == 0;
}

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

namespace {

std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The names records are moved onto: the reply files and the packet message files.
std::vector<std::string> moveTargets(const ReplyArea& area) {
    std::vector<std::string> targets;
    for (const char* kind : {"mail", "news"}) {
        targets.push_back(kind);
        targets.push_back(baseName(area.packetFile(kind)));
    }
    return targets;
}

std::string failureCause(int error) {
    return error ? std::strerror(error) : "cause unknown";
}

void reportPackFailure(const ReplyArea& area, int error) {
    // The cause first: a long path is cut in the message box.
    reportError("pack failed (%s): %s", failureCause(error).c_str(), area.packetPath.c_str());
}

// REPLIES beside a reply file: the packet was unpacked and its messages are in the reply
// files. REPLIES without one is the area as packing leaves it for the compressor, which may
// have been stopped after writing the packet and removing some of the files.
bool inReplyAreaForm(const ReplyArea& area) {
    return fileExists(area.directory + "/REPLIES") &&
           (fileExists(area.replyFile("mail")) || fileExists(area.replyFile("news")));
}

bool packetExists(const ReplyArea& area) {
    return !area.packetPath.empty() && fileExists(area.packetPath);
}

// Brings the area back to one of its two forms after a run that was killed while packing or
// unpacking.
bool settleReplyArea(const ReplyArea& area) {
    return settleRecordMoves(area.directory, moveTargets(area));
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The packet's directory takes a new file; errno says why not.
bool canCreateBeside(const std::string& path) {
    ReplacementFile probe(directoryOf(path) + "/.kelp-probe");
    return probe.file() != nullptr;
}

// What a compressor that failed most likely met.
bool noSpaceBeside(const std::string& path) {
    struct statvfs space {};
    return ::statvfs(directoryOf(path).c_str(), &space) == 0 && space.f_bavail == 0;
}

// Files a child creates are the owner's only: the compressor writes private mail.
class PrivateFileMode {
  public:
    PrivateFileMode() : old_(::umask(077)) {}
    ~PrivateFileMode() { ::umask(old_); }
    PrivateFileMode(const PrivateFileMode&) = delete;
    PrivateFileMode& operator=(const PrivateFileMode&) = delete;

  private:
    mode_t old_;
};

} // namespace

bool unpackReplyFile(const ReplyArea& area, const std::string& kind) {
    // An existing reply file stays in native order; each packet's records follow its own.
    for (const std::string& packet : findPacketFiles(area, kind))
        if (!moveRecords(area.directory, baseName(packet), ByteOrder::big, kind, ByteOrder::little))
            return false;
    return true;
}

bool prepareReplyArea(const ReplyArea& area) {
    if (!fileExists(area.directory)) ::mkdir(area.directory.c_str(), 0700);
    ReplyAreaLock lock(area.directory);
    if (!settleReplyArea(area)) {
        reportError("unpack failed (%s): %s", failureCause(errno).c_str(), area.directory.c_str());
        return false;
    }
    // The packet holds what the area lacks unless it was unpacked already; a packet message
    // file left by a compress command that failed stays beside REPLIES and is unpacked too, so
    // the reply lists show its messages and they can be edited again.
    if (!inReplyAreaForm(area) && packetExists(area) &&
        runCommand(area.uncompress, area.packetPath, area.directory, true) != 0) {
        reportError("unpack failed: %s", area.packetPath.c_str());
        return false;
    }
    bool unpacked = unpackReplyFile(area, "mail");
    return unpackReplyFile(area, "news") && unpacked;
}

bool makePacketFile(const ReplyArea& area, const std::string& kind, std::FILE* replies) {
    std::string native = area.replyFile(kind);
    std::string canonical = baseName(area.packetFile(kind));
    bool nativeExists = fileExists(native);
    bool nativeHasRecords = nativeExists && hasRecords(native);
    if (nativeExists && !nativeHasRecords) ::unlink(native.c_str());
    std::vector<std::string> leftovers = findPacketFiles(area, kind);
    if (!nativeHasRecords && leftovers.empty()) return false;

    // Each move is whole or not at all: the records of a reply file are never both in it and
    // in the packet message file.
    for (const std::string& leftover : leftovers)
        if (baseName(leftover) != canonical &&
            !moveRecords(area.directory, baseName(leftover), ByteOrder::big, canonical,
                         ByteOrder::big))
            return false;
    if (nativeHasRecords &&
        !moveRecords(area.directory, kind, ByteOrder::little, canonical, ByteOrder::big))
        return false;
    return std::fprintf(replies, "%s\t%s\t%c\n", upperCase(kind).c_str(), kind.c_str(),
                        kind[0] == 'm' ? 'b' : 'B') > 0;
}

PackResult packReplies(const ReplyArea& area) {
    std::string index = area.directory + "/REPLIES";
    ReplyAreaLock lock(area.directory);
    if (fileExists(area.directory) && !settleReplyArea(area)) {
        reportPackFailure(area, errno);
        return PackResult::failed;
    }
    bool pending = hasRecords(area.replyFile("mail")) || hasRecords(area.replyFile("news")) ||
                   !findPacketFiles(area, "mail").empty() || !findPacketFiles(area, "news").empty();
    if (!pending) {
        // Empty reply files go. A packet that was never unpacked is left as it was; one whose
        // messages were unpacked and then all deleted from the reply lists goes too, or they
        // would be sent after all.
        if (inReplyAreaForm(area) && packetExists(area) && ::unlink(area.packetPath.c_str()) != 0) {
            reportPackFailure(area, errno);
            return PackResult::failed;
        }
        ::unlink(area.replyFile("mail").c_str());
        ::unlink(area.replyFile("news").c_str());
        ::unlink(index.c_str());
        return PackResult::nothing;
    }
    // Something queued beside a packet that was never unpacked: deleting that packet below
    // would lose its messages, so unpack it first or leave everything as it is.
    if (!inReplyAreaForm(area) && packetExists(area) && !prepareReplyArea(area)) {
        reportError("pack failed: %s", area.packetPath.c_str());
        return PackResult::failed;
    }

    FileHandle replies = openPrivate(index, "wb");
    if (!replies) {
        reportPackFailure(area, errno);
        return PackResult::failed;
    }
    int error = 0;
    for (const char* kind : {"mail", "news"}) {
        errno = 0;
        if (makePacketFile(area, kind, replies.get())) continue;
        int cause = errno;
        if (hasRecords(area.replyFile(kind)) && !error) error = cause ? cause : EIO;
    }
    bool written = std::fflush(replies.get()) == 0 && ::fsync(::fileno(replies.get())) == 0;
    if (!written && !error) error = errno;
    if (std::fclose(replies.release()) != 0) {
        if (!error) error = errno;
        written = false;
    }
    if (error || !written) {
        reportPackFailure(area, error);
        return PackResult::failed;
    }
    if (area.packetPath.empty()) {
        reportError("pack failed: no reply setting");
        return PackResult::failed;
    }
    if ((::unlink(area.packetPath.c_str()) != 0 && errno != ENOENT) ||
        !canCreateBeside(area.packetPath)) {
        reportPackFailure(area, errno);
        return PackResult::failed;
    }
    int status;
    {
        PrivateFileMode privateMode;
        status = runCommand(area.compress, area.packetPath, area.directory, true);
    }
    if (status != 0) {
        if (status > 0 && noSpaceBeside(area.packetPath))
            reportPackFailure(area, ENOSPC);
        else
            reportError("pack failed (the compress command %s): %s",
                        status < 0 ? "could not be run" : "failed", area.packetPath.c_str());
        return PackResult::failed;
    }
    // Made by a compressor that sets its own modes, or kept from before: it carries private mail.
    ::chmod(area.packetPath.c_str(), 0600);
    return PackResult::packed;
}
