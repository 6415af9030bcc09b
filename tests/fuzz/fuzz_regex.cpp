// Arbitrary patterns searched in arbitrary texts: the first byte chooses options, the second
// the pattern length; the rest is pattern, then text. Searches with and without the fastmap
// must agree, and registers must lie inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "regex/regexpr.h"

namespace {

struct Budget {
    int calls = 0;
};

// Returns false for the first eight calls and true from the ninth on. The count lives in the
// Budget, so it must be set back to 0 before each search or match.
bool spent(void* context) {
    return ++static_cast<Budget*>(context)->calls > 8;
}

// Maps A to Z onto a to z and leaves other bytes alone, so 65 becomes 97. Every call writes the
// same values again, so pointers handed out earlier stay good.
const unsigned char* foldTable() {
    static unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>((i >= 'A' && i <= 'Z') ? i + 32 : i);
    return table;
}

// A negative result leaves no match to check. Pair 0 is the whole match and must be set, while a
// later pair may be -1 and -1 for a group that took no part.
void checkRegisters(const Registers& registers, int result, int length) {
    if (result < 0) return;
    for (int n = 0; n < REGISTER_PAIRS; ++n) {
        int start = registers.start[n];
        int end = registers.end[n];
        if (start == -1 && end == -1 && n > 0) continue;
        if (start < 0 || end < start || end > length) std::abort();
    }
}

// Resetting the count here gives each search the full budget; otherwise the calls used by one
// would shorten the next.
int search(PatternBuffer& buffer, Budget& budget, const char* text, int length, int start,
           int range, Registers* registers) {
    budget.calls = 0;
    return searchPattern(&buffer, text, length, start, range, registers);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    size_t patternLength = data[1];
    data += 2;
    size -= 2;
    if (patternLength > size) patternLength = size;
    // Exact-size copies, so that any read past either end is caught.
    std::unique_ptr<char[]> pattern(new char[patternLength ? patternLength : 1]);
    std::memcpy(pattern.get(), data, patternLength);
    int textLength = int(size - patternLength);
    std::unique_ptr<char[]> text(new char[textLength ? textLength : 1]);
    std::memcpy(text.get(), data + patternLength, textLength);

    int syntax = PROGRAM_SYNTAX;
    // The low two bits are used twice to fill bits 6 and 7, as those bits of the flags byte have
    // other uses. Flags 0x85 give 0x05 | 0x40 = 0x45.
    if (flags & 0x80) syntax = (flags & 0x3f) | (flags & 0x3) << 6; // the other option words too
    setSyntax(syntax);
    const unsigned char* translate = (flags & 0x40) ? foldTable() : nullptr;

    Budget budget;
    PatternBuffer fast;
    unsigned char fastmap[256];
    // Only this buffer is given a fastmap; the other compiles the same pattern with the same table
    // and hook, so the fastmap is the one difference between them.
    fast.fastmap = fastmap;
    fast.translate = translate;
    fast.interruptHook = spent;
    fast.interruptContext = &budget;
    PatternBuffer plain;
    plain.translate = translate;
    plain.interruptHook = spent;
    plain.interruptContext = &budget;

    const char* error = compilePattern(pattern.get(), int(patternLength), &fast);
    const char* plainError = compilePattern(pattern.get(), int(patternLength), &plain);
    if ((error == nullptr) != (plainError == nullptr)) std::abort();
    if (error) return 0;
    compileFastmap(&fast);

    Registers registers;
    const char* body = text.get();
    int forward = search(fast, budget, body, textLength, 0, textLength, &registers);
    checkRegisters(registers, forward, textLength);
    int forwardPlain = search(plain, budget, body, textLength, 0, textLength, nullptr);
    // Results below -1 on either side are not compared, as each search has its own count and the
    // hook may stop one but not the other.
    if (forward >= -1 && forwardPlain >= -1 && forward != forwardPlain) std::abort();

    // The negative range moves the starting point from the end of the text down to 0. This may
    // find another match than the forward search, so it is compared only with its own plain twin.
    int backward = search(fast, budget, body, textLength, textLength, -textLength, &registers);
    checkRegisters(registers, backward, textLength);
    int backwardPlain = search(plain, budget, body, textLength, textLength, -textLength, nullptr);
    if (backward >= -1 && backwardPlain >= -1 && backward != backwardPlain) std::abort();

    int middle = textLength / 2;
    // matchPattern is called directly and not through search(), so the count is reset by hand.
    budget.calls = 0;
    int length = matchPattern(&fast, body, textLength, middle, &registers);
    // The result is a length, not a position: in a text of 9 bytes the match starts at 4 and may
    // take at most 5.
    if (length >= 0 && (middle + length > textLength || registers.start[0] != middle)) std::abort();
    checkRegisters(registers, length, textLength);
    return 0;
}
