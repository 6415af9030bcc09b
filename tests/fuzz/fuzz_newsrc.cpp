// Newsrc loading on arbitrary bytes; what is saved must load back to the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "store/usrgroup.h"

namespace {

struct FuzzSetup {
    std::string dir;
    MessageStore store;
    std::string newsrc;

    FuzzSetup() {
        char pattern[] = "/tmp/kelp-fuzz-newsrc-XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        store.root = dir;
        store.indexDir = dir;
        newsrc = dir + "/newsrc";
        const char* names[] = {"a", "b.c", "3com", "misc.test", "g"};
        uint32_t ranges[][2] = {{1, 100}, {50, 60}, {1, 1}, {0, 0}, {10, 20000}};
        for (int i = 0; i < 5; ++i) {
            auto* group = new Newsgroup;
            group->name = names[i];
            group->indexName = std::string("index-") + names[i];
            store.newsgroups.append(group);
            std::string header;
            // Both numbers go out low byte first whatever the host's byte order: 20000 is 0x4E20
            // and becomes 20 4E 00 00. Each index file is therefore just these eight bytes.
            for (uint32_t value : ranges[i])
                for (int b = 0; b < 4; ++b)
                    header += char((value >> (8 * b)) & 0xFF);
            std::ofstream(store.indexPath(*group), std::ios::binary) << header;
        }
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fills a new list each time and saves over the file it was loaded from, so the next call reads
// what this one wrote.
std::string loadAndSave(FuzzSetup& setting) {
    List list;
    loadNewsrc(list, setting.newsrc, setting.store.newsgroups, setting.store);
    if (!saveNewsrc(list, setting.newsrc)) std::abort();
    return slurp(setting.newsrc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzSetup setting;
    {
        // The inner block ends the stream's life, which flushes and closes the file before
        // loadNewsrc opens it by name.
        std::ofstream out(setting.newsrc, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::string first = loadAndSave(setting);
    std::string second = loadAndSave(setting);
    // The raw input is compared with neither text, since the first save may write it in another
    // form. Only the second round has to change nothing.
    if (first != second) std::abort();
    return 0;
}
