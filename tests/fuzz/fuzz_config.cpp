// Arbitrary bytes as a configuration file, an aliases file and an active file.
// KELP_FUZZ_MODE=config, aliases or active fuzzes one reader; unset, every input goes to all three.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/configuration.h"
#include "foundation/owned_string.h"
#include "store/message_store.h"
#include "store/newsgroup.h"
#include "store/user_profile.h"
#include "ui/palette.h"

namespace {

// One in-memory file serves every input; inputPath names it through /proc because the readers take
// a path.
int inputFile = -1;
std::string inputPath;
bool fuzzConfig = true, fuzzAliases = true, fuzzActive = true;

// Traps rather than using assert, so the checks also hold in builds that define NDEBUG.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// The objects are local, so settings read from one input do not carry over to the next. Whatever
// the file says, the limits must hold and the four roles below must keep their colours from
// colourTable.
void readAsConfig() {
    UserProfile profile;
    MessageStore store;
    Palette palette = colourTable;
    OwnedString quote("> ");
    SettingsTarget target{profile, store, palette, quote};
    readConfigFile(inputPath, target);
    require(profile.headerColours.size() <= size_t(UserProfile::maxHeaderColours));
    require(profile.contextLines >= 0 && profile.contextLines <= 0xFFFF);
    for (int role : {MENU_TITLE, ALERT_BORDER, ALERT_TITLE, ALERT_TEXT})
        require(palette[role] == colourTable[role]);
    for (const auto& entry : profile.headerColours)
        require(!entry.first.empty());
}

void readAsAliases() {
    AliasTable aliases;
    readAliasesFile(inputPath, aliases);
    for (int bucket = 0; bucket < AliasTable::bucketCount; ++bucket)
        for (const std::string& name : aliases.chainNames(bucket)) {
            // A name must sit in the bucket that bucketOf computes for it, and a lookup must find
            // it.
            require(AliasTable::bucketOf(name.c_str()) == bucket);
            OwnedString expansion;
            require(aliases.lookup(name.c_str(), expansion));
        }
}

void readAsActive() {
    NewsgroupList groups;
    groups.load(inputPath);
    // Counts the groups the iterator visits, to be compared with the list's own count.
    int count = 0;
    for (NewsgroupList::Iterator it(groups); !it.atEnd(); it.advance()) {
        require(!it.current()->name.empty() && !it.current()->indexName.empty());
        require(groups.findByName(it.current()->name.c_str()) != nullptr);
        ++count;
    }
    require(count == groups.count());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = ::memfd_create("kelp-fuzz-input", 0);
    if (inputFile < 0) std::abort();
    inputPath = "/proc/self/fd/" + std::to_string(inputFile);
    // A mode that matches none of the three names turns all the readers off.
    if (const char* mode = std::getenv("KELP_FUZZ_MODE")) {
        fuzzConfig = std::strcmp(mode, "config") == 0;
        fuzzAliases = std::strcmp(mode, "aliases") == 0;
        fuzzActive = std::strcmp(mode, "active") == 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Truncating first removes the tail of a longer earlier input: after 100 bytes, a 10-byte
    // input would otherwise be followed by 90 old ones.
    if (::ftruncate(inputFile, 0) != 0 || ::pwrite(inputFile, data, size, 0) != ssize_t(size))
        std::abort();
    if (fuzzConfig) readAsConfig();
    if (fuzzAliases) readAsAliases();
    if (fuzzActive) readAsActive();
    return 0;
}
