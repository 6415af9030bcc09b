// Server answers: status lines and blocks of any bytes, read as kelp-fetch reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/nntp_parse.h"
#include "net/nntp_reader.h"
#include "tests/net/memory_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the read size, so that line ends fall across reads.
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    MemoryTransport transport(bytes, size_t(data[0]) + 1);
    NntpReader reader(transport);
    std::string error, text;
    for (;;) {
        NntpReply reply;
        if (!reader.readReply(reply, error)) break;
        if (reply.code < 100 || reply.code > 599) std::abort();
        NntpGroupRange range;
        parseGroupRange(reply.text, range);
        if (reply.code % 3 == 0) {
            bool ok = reader.readLines(
                [](std::string_view line) {
                    uint64_t number;
                    std::string_view id;
                    if (parseOverviewLine(line, number, id) && id.size() > line.size())
                        std::abort();
                },
                error, 1 << 12);
            if (!ok) break;
            continue;
        }
        if (reply.code % 2 == 0) continue; // odd codes are taken to have a block
        NntpReader::Block block = reader.readBlock(text, 4096, error, 1 << 16);
        if (block == NntpReader::Block::Failed) break;
        if (block == NntpReader::Block::TooLarge && !text.empty()) std::abort();
        if (text.size() > 4096) std::abort();
    }
    return 0;
}
