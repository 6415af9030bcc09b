/*
 * Moves the records of one file to the end of another so that an interruption neither loses nor
 * doubles them. The combined contents are built in a staging file named after both, and removing
 * the source is the turning point: before it the staging file is disposable, after it the staging
 * file alone holds the moved records. settleRecordMoves later reads that state from whether the
 * source still exists.
 */
#include "replies/record_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "replies/reply_packet.h"
#include "store/file_rewrite.h"

namespace {

constexpr char stagingMark = '~';

std::string stagingName(const std::string& source, const std::string& target) {
    return target + stagingMark + source;
}

// The kernel may have forgotten the unlink of the source while the staging file is still
// named: the directory entries reach the disk before the move is called done.
bool syncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// The name must go on past the mark: for target "in", "in~out" matches but "in~" does not, having
// no source.
bool startsStaging(const std::string& name, const std::string& target) {
    return name.size() > target.size() + 1 && name.compare(0, target.size(), target) == 0 &&
           name[target.size()] == stagingMark;
}

bool finishMove(const std::string& directory, const std::string& staging,
                const std::string& target) {
    return ::rename((directory + "/" + staging).c_str(), (directory + "/" + target).c_str()) == 0;
}

} // namespace

bool moveRecords(const std::string& directory, const std::string& source, ByteOrder from,
                 const std::string& target, ByteOrder to) {
    std::string staging = stagingName(source, target);
    std::string targetPath = directory + "/" + target;
    {
        ReplacementFile out(directory + "/" + staging);
        if (!out.file()) return false;
        if (fileExists(targetPath)) {
            // Existing target records go in first, already in the target's order, so the moved
            // ones follow them.
            FileHandle old(std::fopen(targetPath.c_str(), "rb"));
            if (!old || !copyRecords(old.get(), out.file(), to, to, false)) return false;
        }
        FileHandle in(std::fopen((directory + "/" + source).c_str(), "rb"));
        if (!in || !copyRecords(in.get(), out.file(), from, to, true) || !out.commit())
            return false;
    }
    // The commit above must have succeeded by now, since this removes the only other copy.
    if (::unlink((directory + "/" + source).c_str()) != 0) {
        int saved = errno;
        ::unlink((directory + "/" + staging).c_str());
        errno = saved;
        return false;
    }
    // On failure here the staging file stays, and settleRecordMoves can still finish the rename.
    return syncDirectory(directory) && finishMove(directory, staging, target);
}

bool settleRecordMoves(const std::string& directory, const std::vector<std::string>& targets) {
    DIR* listing = ::opendir(directory.c_str());
    // Nothing can have been staged in a directory that cannot be read; its use reports it.
    if (!listing) return true;
    // Names are gathered first, so the renames and unlinks below do not change the directory while
    // it is being read.
    std::vector<std::pair<std::string, std::string>> found; // staging name, target
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        for (const std::string& target : targets)
            if (startsStaging(name, target)) found.emplace_back(name, target);
    }
    ::closedir(listing);
    bool settled = true;
    for (const auto& [staging, target] : found) {
        std::string source = staging.substr(target.size() + 1);
        // With target "in" and staging "in~out" the source is "out". If it still exists the target
        // was never replaced, so dropping the staging file undoes the move.
        bool moved = !fileExists(directory + "/" + source);
        bool done = moved ? finishMove(directory, staging, target)
                          : ::unlink((directory + "/" + staging).c_str()) == 0;
        settled = settled && done;
    }
    return settled;
}
