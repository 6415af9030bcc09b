#pragma once
#include <cstdint>
#include <memory>

// regexpr: patterns compiled to a byte code and run by a backtracking matcher.
//
// Usage: setSyntax once, compilePattern (with the buffer's translate table set or null),
// compileFastmap, then searchPattern / matchPattern as often as needed.

// Syntax option bits for setSyntax.
enum : int {
    SYNTAX_PLAIN_PARENS = 1,      // ( ) group; \( \) are ordinary
    SYNTAX_PLAIN_BAR = 2,         // | alternates; \| is ordinary
    SYNTAX_ESCAPED_PLUS_QM = 4,   // \+ \? are operators; + ? are ordinary
    SYNTAX_TIGHT_BAR = 8,         // accepted but not acted upon
    SYNTAX_NEWLINE_BAR = 16,      // a newline in the pattern alternates
    SYNTAX_STRICT_OPERATORS = 32, // ^ $ * + ? are operators everywhere; misplaced ones are errors
    SYNTAX_CONTROL_ESCAPES = 64,  // \a \f \n \r \t, \xHH, \vNN (\b too when word operators are off)
    SYNTAX_NO_WORD_OPERATORS = 128,
};
constexpr int PROGRAM_SYNTAX = SYNTAX_PLAIN_PARENS | SYNTAX_PLAIN_BAR | SYNTAX_STRICT_OPERATORS;

// Results of searchPattern and matchPattern besides positions and lengths.
constexpr int MATCH_NONE = -1;
constexpr int MATCH_STACK_OVERFLOW = -2; // the failure stack (4100 points) ran out
constexpr int MATCH_INTERRUPTED = -3;    // the interrupt hook asked to stop

constexpr int REGISTER_PAIRS = 10;

// Pair 0 is the whole match, pairs 1-9 the first nine groups; (-1, -1) when not in the match.
struct Registers {
    int start[REGISTER_PAIRS];
    int end[REGISTER_PAIRS];
};

// Called about every 4096 steps (failure-point pushes, pops and passes of single-point loops)
// of a match or search; returning true ends it with MATCH_INTERRUPTED. The count runs on across
// the start positions of one search. Without a hook the count costs a decrement per step.
using InterruptHook = bool (*)(void* context);

struct PatternBuffer {
    PatternBuffer() = default;
    PatternBuffer(const PatternBuffer&) = delete;
    PatternBuffer& operator=(const PatternBuffer&) = delete;

    std::unique_ptr<unsigned char[]> code; // allocated by compilePattern
    std::int16_t allocated = 0;
    std::int16_t used = 0;                    // includes the final end instruction
    unsigned char* fastmap = nullptr;         // 256 bytes owned by the caller, or null
    const unsigned char* translate = nullptr; // 256 bytes owned by the caller, or null
    std::uint8_t fastmapValid = 0;
    std::uint8_t canBeEmpty = 0; // 1: the end is reachable without a character; 2: a line end is
    std::uint8_t usesRegisters = 0;
    std::uint8_t anchor = 0; // 1: begins with a line-start test; 2: with a text-start test

    InterruptHook interruptHook = nullptr;
    void* interruptContext = nullptr;

    // Filled by compilePattern and compileFastmap for the matcher and the search loop.
    std::uint8_t registerCount = 0;    // highest register the code sets or reads
    unsigned char startMap[256] = {};  // by untranslated text byte: a match may begin with it
    int startCount = 0;                // bytes set in startMap
    unsigned char startBytes[2] = {};  // the first two of them
    unsigned char secondMap[256] = {}; // bytes that may follow a match's first byte
    std::uint8_t secondMapUsed = 0;
    std::uint8_t secondAtEnd = 0;    // a match may also end right after its first byte
    unsigned char required[32] = {}; // translated bytes every match contains, in a row
    std::uint8_t requiredLength = 0;
    std::uint8_t requiredKey = 0;          // the rarest of them
    std::uint8_t requiredVariantCount = 0; // text bytes that translate to it
    unsigned char requiredVariants[2] = {};
};

// Sets the syntax options and returns the previous ones.
int setSyntax(int syntax);

// Compiles; returns null or the error message.
const char* compilePattern(const char* pattern, int length, PatternBuffer* buffer);

// Fills the buffer's fastmap, canBeEmpty and anchor when it has a fastmap not yet valid.
void compileFastmap(PatternBuffer* buffer);

// Tries start positions start, start+1 ... start+range (start, start-1 ... when range < 0)
// and returns the first where the pattern matches, or one of the negative results above.
int searchPattern(PatternBuffer* buffer, const char* text, int length, int start, int range,
                  Registers* registers);

// Returns the length of the match beginning exactly at position, or a negative result.
int matchPattern(PatternBuffer* buffer, const char* text, int length, int position,
                 Registers* registers);
