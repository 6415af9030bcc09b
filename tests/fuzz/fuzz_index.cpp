// Index reader and thread builder on arbitrary index file bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/index_file.h"
#include "store/group_index.h"
#include "store/thread_list.h"

namespace {

// The static local runs mkstemp once per process. It fills in the X's in the array itself, so
// every later run rewrites and reads that same file.
const std::string& scratchPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/kelp-fuzz-index-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        return std::string(pattern);
    }();
    return path;
}

uint64_t plenty() {
    return UINT64_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Newsgroup group;
    group.name = "fuzz.group";
    GroupIndex entries(group, scratchPath());
    size_t count = 0;
    if (entries.open())
        while (auto entry = entries.nextEntry(true))
            ++count;

    // A fresh GroupIndex on the same file starts from its own open, so how far the first reader
    // got cannot affect this count.
    GroupIndex summaries(group, scratchPath());
    size_t summaryCount = 0;
    IndexEntrySummary summary;
    if (summaries.open())
        while (summaries.nextSummary(summary))
            ++summaryCount;
    if (summaryCount != count) std::abort(); // both readers apply the same stop rules

    GroupIndex batches(group, scratchPath());
    // Reading seven at a time lets batch edges fall between entries: 16 entries in full batches
    // add up as 7 + 7 + 2, and a return of 0 ends the loop.
    size_t batchCount = 0;
    IndexEntrySummary batch[7];
    if (batches.open())
        while (size_t got = batches.nextSummaries(batch, 7))
            batchCount += got;
    if (batchCount != count) std::abort();

    GroupIndex threaded(group, scratchPath());
    ThreadList threads;
    threads.build(threaded, plenty);
    if (size_t(threads.entryCount()) != count) std::abort();

    // The importer's decoder takes the same entries, bar a last one without its final line feed.
    DecodedIndex decoded;
    decodeIndex(std::string_view(reinterpret_cast<const char*>(data), size), decoded);
    // With a count of 5 the decoder may return 4 or 5 entries, while 3 or 6 abort.
    if (decoded.entries.size() > count || decoded.entries.size() + 1 < count) std::abort();
    GroupIndex texts(group, scratchPath());
    if (texts.open())
        for (const IndexEntry& expected : decoded.entries) {
            // The subject is compared as a C string, which ends at its first zero byte, so the
            // expected text is cut there too. Without a zero byte find gives npos and substr keeps
            // the whole text.
            auto entry = texts.nextEntry(false);
            if (!entry || entry->number != expected.number ||
                std::string_view(entry->subject.text()) !=
                    std::string_view(expected.subject).substr(0, expected.subject.find('\0')))
                std::abort();
        }
    return 0;
}
