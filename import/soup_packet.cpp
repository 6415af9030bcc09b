/*
 * Turns a SOUP packet into a list of message files, and unpacks a packet that comes as a zip
 * archive. readPacketAreas() matches the lines of AREAS against the regular files of the directory
 * and leaves out lines it cannot use. unpackZip() runs unzip through runUnzip(), first to list the
 * sizes and then to extract. TempDirectory and removeStaleTempDirectories() share no memory:
 * separate runs tell a live directory from a dead one by the flock on its lock file.
 */
#include "import/soup_packet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <vector>

#include "foundation/text_util.h"
#include "import/file_io.h"
#include "import/stop_request.h"

namespace {

// The regular files of dir by upper-cased name (packet names are upper case, but any case is
// accepted).
std::map<std::string, std::string> packetFiles(const std::string& dir) {
    std::map<std::string, std::string> files;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return files;
    while (dirent* item = ::readdir(handle)) {
        std::string name = item->d_name;
        struct stat st;
        // lstat does not follow links, so a link is passed over even when it leads to a regular
        // file.
        if (::lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string key = name;
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        // Of two names that differ only in case, the first one readdir gives is kept.
        files.emplace(key, name);
    }
    ::closedir(handle);
    return files;
}

// Folds just a to z, exactly as packetFiles() builds its keys; a different folding would make
// lookups miss.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return text;
}

} // namespace

bool readPacketAreas(const std::string& dir, ImportLog& log, std::vector<PacketArea>& areas,
                     std::string& error) {
    std::map<std::string, std::string> files = packetFiles(dir);
    auto areasFile = files.find("AREAS");
    if (areasFile == files.end()) {
        error = dir + (files.count("REPLIES") ? ": a reply packet, not a message packet"
                                              : ": no AREAS file: not a SOUP packet");
        return false;
    }
    std::string areasPath = dir + "/" + areasFile->second;
    MappedFile file;
    if (!file.open(areasPath, true, error)) return false;
    std::string_view data = file.data();
    size_t pos = 0;
    long lineNumber = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl;
        std::string_view line = data.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        std::string where = "AREAS, line " + std::to_string(lineNumber);
        std::vector<std::string_view> fields;
        size_t start = 0;
        // Two tabs in a row give an empty field rather than being merged, so the encoding stays
        // the third field even when the area name is empty.
        while (true) {
            size_t tab = line.find('\t', start);
            fields.push_back(
                line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 3 || fields[0].empty() || fields[2].size() < 2) {
            log.warn(where, "not \"prefix<TAB>area<TAB>encoding\"; area skipped");
            continue;
        }
        std::string prefix(fields[0]);
        // A slash could lead out of dir, and a zero byte would end the path early in a C call.
        if (prefix == "." || prefix == ".." || prefix.find('/') != std::string::npos ||
            prefix.find('\0') != std::string::npos || prefix.size() > 64) {
            log.warn(where, "message file name \"" + prefix.substr(0, 64) +
                                "\" would reach outside the packet; area skipped");
            continue;
        }
        PacketArea area;
        area.name.assign(fields[1]);
        // The third letter overrides the mail setting that comes with the format: "Mn" stays mail,
        // "Mnn" becomes news and "unm" becomes mail. A missing letter counts as 'u', which changes
        // nothing.
        char kind = fields[2].size() >= 3 ? fields[2][2] : 'u';
        switch (fields[2][0]) {
        case 'u':
            area.format = MessageFormat::Rnews;
            break;
        case 'm':
            area.format = MessageFormat::Mbox;
            area.mail = true;
            break;
        case 'M':
            area.format = MessageFormat::Mmdf;
            area.mail = true;
            break;
        case 'b':
            area.format = MessageFormat::Binary;
            area.mail = true;
            break;
        case 'B':
            area.format = MessageFormat::Binary;
            break;
        case 'i':
            log.warn(where, "area \"" + area.name + "\" holds summaries only; skipped");
            continue;
        default:
            log.warn(where,
                     std::string("unknown message format '") + fields[2][0] + "'; area skipped");
            continue;
        }
        if (kind == 'm') area.mail = true;
        if (kind == 'n') area.mail = false;
        // Prefix "abc" looks up ABC.MSG and so finds abc.msg; the path below uses the name as it
        // is on disk.
        auto message = files.find(upper(prefix) + ".MSG");
        if (message == files.end()) {
            log.warn(where, "message file " + prefix + ".MSG is missing; area skipped");
            continue;
        }
        area.file = dir + "/" + message->second;
        areas.push_back(std::move(area));
    }
    return true;
}

namespace {

constexpr char tempPrefix[] = "kelp-import.";
constexpr char tempLockName[] = "/.lock";

std::string tempBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

} // namespace

TempDirectory::~TempDirectory() {
    // lock_ is closed only after this body, so the directory stays locked until removeTree() is
    // done. A moved-from object has an empty path and removes nothing.
    if (!path_.empty()) removeTree(path_);
}

bool TempDirectory::create(std::string& error) {
    std::string pattern = tempBase() + "/" + tempPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = "cannot create a temporary directory: " + std::string(std::strerror(errno));
        return false;
    }
    // Set before locking, so that the destructor removes the directory even when a step below
    // fails.
    path_ = pattern;
    // Locked under another name first: another run that finds the lock file unlocked takes the
    // directory for a dead run's and removes it. Until the rename there is no lock file, and a
    // new directory without one is left alone.
    std::string lockPath = path_ + tempLockName, newLockPath = lockPath + ".new";
    // The lock belongs to the open file and not to its name, so it survives the rename.
    // Close-on-exec keeps a child such as unzip from holding it after this run dies.
    lock_.reset(
        ::open(newLockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX) != 0 ||
        ::rename(newLockPath.c_str(), lockPath.c_str()) != 0) {
        error = "cannot create " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void removeStaleTempDirectories() noexcept {
    // Memory may run out in here, and an exception leaving a noexcept function would end the
    // program; what is not yet removed is then left for a later run.
    try {
        std::string base = tempBase();
        DIR* dir = ::opendir(base.c_str());
        if (!dir) return;
        std::vector<std::string> stale;
        while (dirent* item = ::readdir(dir)) {
            std::string name = item->d_name;
            // The prefix has 12 characters and sizeof counts its ending zero, so the name must
            // have 13 - 1 + 6 = 18.
            if (name.size() != sizeof tempPrefix - 1 + 6 || name.rfind(tempPrefix, 0) != 0)
                continue;
            std::string path = base + "/" + name;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
                continue;
            UniqueFd lock(::open((path + tempLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            // Getting the lock without waiting shows that no run holds it. Without a lock file the
            // directory must be over 86400 seconds old, since create() may still be about to
            // rename its lock into place.
            if (lock.valid() ? ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0
                             : errno == ENOENT && st.st_mtime < ::time(nullptr) - 86400)
                stale.push_back(path);
        }
        ::closedir(dir);
        for (const std::string& path : stale)
            removeTree(path);
    } catch (const std::bad_alloc&) {
    }
}

bool isZipFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char magic[4];
    if (!fd.valid() || ::read(fd.get(), magic, 4) != 4) return false;
    return magic[0] == 'P' && magic[1] == 'K' &&
           ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

namespace {

// Runs unzip with the arguments in its own session (no terminal to ask for a password on, so
// it cannot hang), its standard output into `output` when given, else nowhere.
int runUnzip(const std::vector<std::string>& args, std::string* output, std::string& error) {
    // Gives unzip's exit status, or -1 with error set; 127 can also mean that exec failed. The
    // argument array is built before the fork, since the child of a threaded program should not
    // allocate memory.
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "cannot start unzip: " + std::string(std::strerror(errno));
        return -1;
    }
    pid_t child = ::fork();
    if (child < 0) {
        error = "cannot start unzip: " + std::string(std::strerror(errno));
        if (output) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        return -1;
    }
    if (child == 0) {
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(output ? pipeFds[1] : null, 1);
            ::dup2(null, 2); // its own complaints are summed up in one warning
        }
        ::execvp("unzip", argv.data());
        ::_exit(127);
    }
    // Our write end must be closed first, or the read would not see the end of the output.
    if (output) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        // Output past the limit is read and dropped, so that unzip does not block on a full pipe.
        // As the size is checked before appending, one read can pass the limit: 65535 + 4096 =
        // 69631 bytes at most.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && output->size() < 65536) output->append(buffer, size_t(n));
        ::close(pipeFds[0]);
    }
    int status = 0;
    bool stopping = false;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "unzip: " + std::string(std::strerror(errno));
            return -1;
        }
        // In its own session unzip does not get the terminal's Ctrl-C, so it is told to stop here,
        // once; the loop then goes on waiting for it to end.
        if (importStopSignal() && !stopping) {
            ::kill(child, SIGTERM);
            stopping = true;
        }
    }
    if (stopping || importStopSignal()) {
        error = "stopped by a signal";
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    error = "unzip was killed";
    return -1;
}

} // namespace

bool unpackZip(const std::string& zip, const std::string& dir, ImportLog& log, std::string& error) {
    // A name starting with "-" must not read as an option.
    std::string archive = zip[0] == '-' ? "./" + zip : zip;
    // The sizes the archive declares, against the room there is: a small packet that would
    // unpack into gigabytes is refused before anything is written.
    std::string listing;
    int status = runUnzip({"unzip", "-Zt", archive}, &listing, error);
    if (status < 0) return false;
    if (status == 127) {
        error = zip + ": cannot run unzip (is it installed?)";
        return false;
    }
    unsigned long long files = 0, bytes = 0;
    struct statvfs room;
    // f_bavail counts units of f_frsize: 1000 units of 4096 bytes make the limit 2048000. When the
    // listing does not read this way or statvfs fails, the check is passed over and unpacking goes
    // on.
    if (std::sscanf(listing.c_str(), "%llu files, %llu bytes uncompressed", &files, &bytes) == 2 &&
        ::statvfs(dir.c_str(), &room) == 0 &&
        bytes > (unsigned long long)room.f_bavail * room.f_frsize / 2) {
        error = zip + ": would unpack to " + std::to_string(bytes) +
                " bytes, more than half the free space of " + dir;
        return false;
    }
    status = runUnzip({"unzip", "-qq", "-o", archive, "-d", dir}, nullptr, error);
    if (status < 0) return false;
    if (status == 0) return true;
    // 1 and 2 are problems with some entries; the others were unpacked.
    if (status == 1 || status == 2) {
        log.warn(zip, "unzip could not unpack every file (status " + std::to_string(status) +
                          "); the others are imported");
        return true;
    }
    error = zip + (status == 127 ? ": cannot run unzip (is it installed?)"
                                 : ": unzip failed with status " + std::to_string(status));
    return false;
}
