// Header parsing, the text helpers and copying with a status on arbitrary message bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "store/article_header.h"
#include "store/status_marks.h"

namespace {

std::string scratch(const char* name) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "/tmp/kelp-fuzz-%s-XXXXXX", name);
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return pattern;
}

const NewsgroupList& groups() {
    static NewsgroupList* list = [] {
        auto* made = new NewsgroupList;
        const char* names[] = {"comp.lang.c", "alt.test", "junk"};
        for (int i = 0; i < 3; ++i) {
            auto* group = new Newsgroup;
            group->name = names[i];
            group->indexName = names[i];
            group->defaultExpiry = uint32_t(i + 1) * 86400u;
            group->maximumExpiry = uint32_t(i) * 86400u;
            made->append(group);
        }
        return made;
    }();
    return *list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = scratch("header"), output = scratch("copy");
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    file = std::fopen(input.c_str(), "rb");
    if (!file) return 0;
    auto header = parseHeader(file, groups());
    std::rewind(file);
    // As mail folders read it: encoded and 8-bit fields kept whole with their folded lines.
    auto whole = parseHeader(file, groups(), 0, FieldLength::Whole);
    std::fclose(file);

    std::string text(reinterpret_cast<const char*>(data), size);
    char buffer[128];
    normaliseSubject(buffer, sizeof buffer, text.c_str());
    extractAuthorName(buffer, 20, text.c_str());
    NullableText id = extractMessageId(text.c_str());
    parseDate(text.c_str());

    // Copy the bytes as one message, once with a status and once untouched; the record length
    // must always match what was written.
    for (char status : {'R', '\0'}) {
        std::FILE* in = std::fopen(input.c_str(), "rb");
        std::FILE* out = std::fopen(output.c_str(), "w+b");
        if (in && out && copyWithStatus(out, in, uint32_t(size), status)) {
            long end = std::ftell(out);
            unsigned char length[4] = {};
            std::rewind(out);
            if (std::fread(length, 1, 4, out) != 4) __builtin_trap();
            uint32_t recorded = uint32_t(length[0]) | uint32_t(length[1]) << 8 |
                                uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24;
            if (int64_t(recorded) + 4 != end) __builtin_trap();
            if (!status && recorded != size) __builtin_trap();
        }
        if (in) std::fclose(in);
        if (out) std::fclose(out);
    }
    return 0;
}
