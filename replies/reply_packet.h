#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "replies/record_file.h"

struct MessageStore;
struct UserProfile;

// The reply area (HOME/replies with the files "mail" and "news", little-endian records) and
// the reply packet made from it at exit: REPLIES, MAIL.MSG and NEWS.MSG (big-endian records),
// compressed into the file named by the reply setting.
struct ReplyArea {
    std::string directory;  // the replies directory
    std::string packetPath; // the reply setting
    std::string compress;   // command templates; %f the packet, %d the directory
    std::string uncompress;

    static ReplyArea of(const UserProfile& profile, const MessageStore& store);
    std::string replyFile(const std::string& kind) const { return directory + "/" + kind; }
    // "%s/%s.MSG" with the kind in capitals, the one spelling the packet is written with.
    std::string packetFile(const std::string& kind) const;
};

enum class LengthDirection { toNative, toPacket };

// Rewrites every record length of the file in place, from packet order to native or back.
// The end mark (a length of zero or less) and what follows it are left alone.
bool convertLengths(const std::string& path, LengthDirection direction);

// Copies in's records to out, each length turned from one order into the other; stops at an
// end mark, which is copied with everything after it only when keepTail is set.
bool copyRecords(std::FILE* in, std::FILE* out, ByteOrder from, ByteOrder to, bool keepTail);

// Packet message files of the kind in any letter case ("mail.MSG", "MAIL.msg", ...).
std::vector<std::string> findPacketFiles(const ReplyArea& area, const std::string& kind);

// Turns the kind's packet message file(s) back into the reply file. An existing reply file is
// kept and the packet's records are added after its own. Each file's records move in one
// step (mail/record_move.h): after a failure or a kill each message is in exactly one place.
bool unpackReplyFile(const ReplyArea& area, const std::string& kind);

// Creates the replies directory and settles what a killed run left half done; unpacks the
// reply packet unless the area already holds its messages (REPLIES beside a reply file).
// Shows "unpack failed: %s" and gives false when the uncompress command fails.
bool prepareReplyArea(const ReplyArea& area);

// Turns the kind's reply file into its packet message file and writes its REPLIES line; a
// packet message file left from a failed compress keeps its records, the new ones follow.
// An empty reply file is deleted. False when there was nothing to send or a step failed
// (errno then says why); the reply file is then as it was.
bool makePacketFile(const ReplyArea& area, const std::string& kind, std::FILE* replies);

enum class PackResult { nothing, packed, failed };

// At exit: builds REPLIES and the packet message files and runs the compress command, or
// removes REPLIES when there is nothing to send. A failure is reported with its cause
// ("pack failed (cause): path"); the messages then stay in the reply area for the next run.
PackResult packReplies(const ReplyArea& area);
