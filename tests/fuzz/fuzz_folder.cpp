// A mail folder of arbitrary bytes: loaded, marked, rewritten and loaded again. The rewrite
// must keep every byte it does not own (damaged tails, untouched records) and never crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "mail/mail_folder.h"

namespace {

std::string makeDirectory() {
    char pattern[] = "/tmp/kelp-fuzz-folder-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string directory = makeDirectory();
    if (size < 1) return 0;
    // The first byte picks the marks; the rest is the folder file.
    uint8_t marks = data[0];
    FolderFile file{directory, "INBOX", (marks & 0x80) != 0};
    std::FILE* out = std::fopen(file.path().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);

    LoadedFolder folder;
    loadFolder(folder, file);
    for (int row = 0; row < folder.count(); ++row) {
        switch ((marks >> (row % 3 * 2)) & 3) {
        case 0:
            folder.markRead(row);
            break;
        case 1:
            folder.markDeleted(row);
            break;
        case 2:
            folder.markUnread(row);
            break;
        default:
            break;
        }
        (void)isUnread(folder.message(row));
    }
    int count = closeFolder(folder, (marks & 0x40) != 0);
    if (count >= 0) {
        LoadedFolder again;
        loadFolder(again, file);
    }
    ::unlink(file.path().c_str());
    return 0;
}
