#include "import/maildir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A file name as a warning may show it: control bytes would move the terminal's cursor.
std::string shown(const std::string& name) {
    std::string text = name;
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return text;
}

// Lists one of new/ and cur/; false when it is missing (or no directory).
bool listPart(const std::string& dir, const char* part, ImportLog& log,
              std::vector<MaildirMessage>& out) {
    std::string partDir = dir + "/" + part;
    // The part itself must not be a link that leads elsewhere.
    int fd = ::open(partDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat info;
        if (::lstat(partDir.c_str(), &info) == 0) log.warn(partDir, "not a directory, skipped");
        return false;
    }
    DIR* handle = ::fdopendir(fd);
    if (!handle) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(handle)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat info;
        if (::fstatat(::dirfd(handle), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string where = partDir + "/" + shown(name);
        if (shown(name) != name) {
            // No fetcher makes such a name; it is there to mislead a terminal or a script.
            log.warn(where, "a file name with control characters, skipped");
        } else if (S_ISLNK(info.st_mode)) {
            log.warn(where, "a symbolic link, skipped");
        } else if (!S_ISREG(info.st_mode)) {
            log.warn(where, "not a regular file, skipped");
        } else if (uint64_t(info.st_size) > maildirMessageLimit) {
            log.warn(where, "larger than a message may be, skipped");
        } else {
            names.push_back(name);
        }
    }
    ::closedir(handle);
    std::sort(names.begin(), names.end());
    bool inNew = std::strcmp(part, "new") == 0;
    for (const std::string& name : names)
        out.push_back({partDir + "/" + name, maildirStatus(name, inNew)});
    return true;
}

} // namespace

char maildirStatus(const std::string& name, bool inNew) {
    if (inNew) return 'N';
    for (const char* separator : {":2,", ";2,", "!2,"}) {
        size_t info = name.rfind(separator);
        if (info == std::string::npos) continue;
        return name.find('S', info + 3) != std::string::npos ? 'R' : 'N';
    }
    return 'N';
}

bool listMaildir(const std::string& dir, ImportLog& log, std::vector<MaildirMessage>& out,
                 std::string& error) {
    bool hasNew = listPart(dir, "new", log, out);
    bool hasCur = listPart(dir, "cur", log, out);
    if (!hasNew && !hasCur) {
        error = dir + ": not a Maildir (it has neither new/ nor cur/)";
        return false;
    }
    return true;
}
