#pragma once
#include <cstdint>
#include <vector>

#include "regex/regexpr.h"

// The byte code shared by the compiler, the fastmap builder and the matcher.
// Jumps carry a 16-bit signed displacement, low byte first, counted from the end of the
// instruction. A loop compiles to
//     [OP_DUMMY_FAILURE_JUMP body]  L0: Cfailure_jump exit  body: ...  OP_REPEAT_JUMP L0  exit:
// (the dummy jump only for +), and OP_REPEAT_JUMP is rewritten on its first run into
// OP_UPDATE_FAILURE_JUMP or a backward OP_JUMP. Only loops jump backwards.
enum Opcode : unsigned char {
    OP_END,
    OP_LINE_START,
    OP_LINE_END,
    OP_SET, // 32 bytes of bits, least significant bit first
    OP_EXACT,
    OP_ANY,
    OP_REG_START,
    OP_REG_END,
    OP_MATCH_REG,
    OP_JUMP,
    OP_REPEAT_JUMP,
    Cfailure_jump,
    OP_UPDATE_FAILURE_JUMP,
    OP_DUMMY_FAILURE_JUMP,
    OP_TEXT_START,
    OP_TEXT_END,
    OP_WORD_START,
    OP_WORD_END,
    OP_WORD_BOUND,
    OP_NOT_WORD_BOUND,
    OP_WORD_CHAR,
    OP_NOT_WORD_CHAR,
};

constexpr int MAX_CODE = 32767;

inline int instructionLength(unsigned char op) {
    switch (op) {
    case OP_SET:
        return 33;
    case OP_EXACT:
    case OP_REG_START:
    case OP_REG_END:
    case OP_MATCH_REG:
        return 2;
    case OP_JUMP:
    case OP_REPEAT_JUMP:
    case Cfailure_jump:
    case OP_UPDATE_FAILURE_JUMP:
    case OP_DUMMY_FAILURE_JUMP:
        return 3;
    default:
        return 1;
    }
}

inline bool isJumpOp(unsigned char op) {
    return op >= OP_JUMP && op <= OP_DUMMY_FAILURE_JUMP;
}

inline int readDisplacement(const unsigned char* operand) {
    return std::int16_t(std::uint16_t(operand[0] | (operand[1] << 8)));
}

inline void writeDisplacement(unsigned char* operand, int displacement) {
    operand[0] = static_cast<unsigned char>(displacement & 0xff);
    operand[1] = static_cast<unsigned char>((displacement >> 8) & 0xff);
}

// Target of the jump instruction at offset `at`.
inline int jumpTarget(const unsigned char* code, int at) {
    return at + 3 + readDisplacement(code + at + 1);
}

inline bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

extern const unsigned char identityTable[256];

// Characters a match may begin with, starting the walk of the code at `from`.
struct StartSet {
    bool chars[256];  // by untranslated text byte
    bool folded[256]; // by translated byte, as the caller's fastmap wants them
    int canBeEmpty;   // as PatternBuffer::canBeEmpty
    bool unknown;     // follow mode only: the set cannot be trusted
};

// In follow mode (for the loop rewrite) a back-reference, or reaching the end after a position
// test, makes the set unknown, because a shorter loop could then still lead to a match.
// `consumers`, when given, receives the offsets of the consuming instructions reached.
void collectStarts(const unsigned char* code, int used, int from, const unsigned char* translate,
                   bool followMode, StartSet& out, std::vector<int>* consumers = nullptr);

// Untranslated bytes the consuming instruction at `at` accepts; false when it is not one.
bool consumingBytes(const unsigned char* code, int at, const unsigned char* translate,
                    bool bytes[256]);

// The first-run rewrite of the OP_REPEAT_JUMP at `at`.
void rewriteRepetition(PatternBuffer& buffer, int at);
