/*
 * Turns a pattern into byte code in one left-to-right pass. Pattern bytes are looked up in a table
 * of plain meanings or, after a backslash, in one of escaped meanings; both tables outlive the
 * call and follow the syntax word that setSyntax stores. Code goes straight into the caller's
 * buffer, which grows on demand, while jumps out of finished alternatives wait in a list until
 * their target is known. The pass also notes the longest stretch of literal characters a match
 * must contain, for the search to test first. Errors come back as constant strings and success as
 * null, and used stays 0 unless the whole pattern compiled.
 */
#include <cstring>
#include <new>

#include "regex/regex_code.h"
#include "regex/regexpr.h"

namespace {

enum Token : unsigned char {
    T_ORDINARY,
    T_ESCAPE,
    T_OPEN,
    T_CLOSE,
    T_BAR,
    T_STAR,
    T_PLUS,
    T_QUESTION,
    T_CARET,
    T_DOLLAR,
    T_DOT,
    T_SET,
    T_BACKREF,
    T_BAD_REGISTER,
    // From here to T_TEXT_END the order is that of the ops table in run(), which is indexed by the
    // distance from T_WORD_CHAR; a value added or moved here needs the same change there.
    T_WORD_CHAR,
    T_NOT_WORD_CHAR,
    T_WORD_START,
    T_WORD_END,
    T_WORD_BOUND,
    T_NOT_WORD_BOUND,
    T_TEXT_START,
    T_TEXT_END,
    T_CONTROL,
    T_HEX,
    T_LONG_REGISTER,
};

const char* const errSpecial = "Badly placed special character";
const char* const errRegister = "Bad match register number";
const char* const errHex = "Bad hexadecimal number";
const char* const errParen = "Badly placed parenthesis";
const char* const errMemory = "Out of memory";
const char* const errPremature = "Regular expression ends prematurely";
const char* const errComplex = "Regular expression too complex";

constexpr int MAX_OPEN_GROUPS = 99;
// Counts the waiting jumps of the open groups and the top level together, since they share one
// array.
constexpr int MAX_PENDING_JUMPS = 100;

int syntaxWord = 0;
bool tablesBuilt = false;
Token plainTokens[256];
Token escapedTokens[256];

// Both tables start out as ordinary, so a backslash in front of a byte without an escaped meaning
// yields that byte itself.
void buildTables(int syntax) {
    auto at = [](Token* table, unsigned char c) -> Token& { return table[c]; };
    for (int c = 0; c < 256; ++c) {
        plainTokens[c] = T_ORDINARY;
        escapedTokens[c] = T_ORDINARY;
    }
    at(plainTokens, '\\') = T_ESCAPE;
    at(plainTokens, '.') = T_DOT;
    at(plainTokens, '[') = T_SET;
    at(plainTokens, '*') = T_STAR;
    at(plainTokens, '^') = T_CARET;
    at(plainTokens, '$') = T_DOLLAR;
    // The operator goes into one table and stays ordinary in the other: with SYNTAX_PLAIN_PARENS a
    // bare ( opens a group and \( matches a parenthesis, without it the two swap roles.
    Token* parens = (syntax & SYNTAX_PLAIN_PARENS) ? plainTokens : escapedTokens;
    at(parens, '(') = T_OPEN;
    at(parens, ')') = T_CLOSE;
    at((syntax & SYNTAX_PLAIN_BAR) ? plainTokens : escapedTokens, '|') = T_BAR;
    Token* plusQm = (syntax & SYNTAX_ESCAPED_PLUS_QM) ? escapedTokens : plainTokens;
    at(plusQm, '+') = T_PLUS;
    at(plusQm, '?') = T_QUESTION;
    if (syntax & SYNTAX_NEWLINE_BAR) at(plainTokens, '\n') = T_BAR;
    for (int c = '1'; c <= '9'; ++c)
        escapedTokens[c] = T_BACKREF;
    at(escapedTokens, '0') = T_BAD_REGISTER;
    if (!(syntax & SYNTAX_NO_WORD_OPERATORS)) {
        at(escapedTokens, 'w') = T_WORD_CHAR;
        at(escapedTokens, 'W') = T_NOT_WORD_CHAR;
        at(escapedTokens, '<') = T_WORD_START;
        at(escapedTokens, '>') = T_WORD_END;
        at(escapedTokens, 'b') = T_WORD_BOUND;
        at(escapedTokens, 'B') = T_NOT_WORD_BOUND;
        at(escapedTokens, '`') = T_TEXT_START;
        at(escapedTokens, '\'') = T_TEXT_END;
    }
    if (syntax & SYNTAX_CONTROL_ESCAPES) {
        for (unsigned char c : {'a', 'f', 'n', 'r', 't'})
            escapedTokens[c] = T_CONTROL;
        // \b is already the word boundary when word operators are on, so it can mean backspace
        // only when they are off.
        if (syntax & SYNTAX_NO_WORD_OPERATORS) at(escapedTokens, 'b') = T_CONTROL;
        at(escapedTokens, 'x') = T_HEX;
        at(escapedTokens, 'v') = T_LONG_REGISTER;
    }
    tablesBuilt = true;
}

// Returns -1 for a byte that is no hexadecimal digit, which the caller tests for by sign.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned char controlChar(unsigned char c) {
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    // What remains is t, the last of the letters that buildTables marks as T_CONTROL.
    default:
        return 9;
    }
}

// One pass over the pattern, emitting code as it goes. An operator that applies to what came
// before it (repetition, alternation) inserts its jump in front of that code.
class Compiler {
  public:
    Compiler(const unsigned char* pattern, int length, PatternBuffer& buffer)
        : p(pattern), end(pattern + length), buf(buffer),
          tr(buffer.translate ? buffer.translate : identityTable) {}

    const char* run();

  private:
    // State put aside at an opening parenthesis and needed again at the closing one.
    struct Group {
        // A bar after the group must insert its jump in front of the enclosing alternative, so
        // that start is restored on closing.
        int outerBegalt;
        int start; // where the group's code begins, for a repetition applied to it
        int reg;   // 0 when the group records nothing
        // Jumps in pending from this index on belong to the group; those below it wait for an
        // enclosing group or the end of the pattern.
        int pendingBase;
    };

    bool reserve(int more);
    // Does no bounds check: a reserve() that covers the byte must have succeeded before.
    void emit(unsigned char byte) { buf.code[b++] = byte; }
    bool insert(int at, int count);
    bool emitSimple(unsigned char op);
    bool emitWithByte(unsigned char op, unsigned char operand);
    const char* ordinary(unsigned char c, bool translated);
    const char* compileSet();
    const char* repetition(Token kind);
    const char* alternative();
    bool atLineEndContext() const;
    void patchPending(int base, int target);
    void closeRun();
    void chooseRequiredKey();

    const unsigned char* p;
    const unsigned char* end;
    PatternBuffer& buf;
    const unsigned char* tr;
    // Offset at which the next code byte goes, thus also the length of the code so far.
    int b = 0;
    int laststart = -1; // start of the last operand; -1 where a repetition cannot apply
    int begalt = 0;     // start of the current alternative
    Group groups[MAX_OPEN_GROUPS];
    int depth = 0;
    int pending[MAX_PENDING_JUMPS]; // jumps from ended alternatives, waiting for their target
    int pendingCount = 0;
    int nextReg = 1;
    int highestReg = 0;
    // Consecutive exact characters outside groups and repetitions: a match must contain them.
    int runStart = -1;
    // Both ends of the run are code offsets, two per character; runEnd == b means that the next
    // literal would continue the run.
    int runEnd = -1;
    bool topLevelBar = false;
    unsigned char required[sizeof(PatternBuffer::required)] = {};
    int requiredLength = 0;
};

// Keeps the run if it beats the longest so far; on a tie the earlier one stays. A run from offset
// 4 to 10 holds (10 - 4) / 2 = 3 characters, whose bytes are the operands at 5, 7 and 9. A run too
// long for the array is cut to its first part, which a match must contain just as well.
void Compiler::closeRun() {
    int length = runStart >= 0 ? (runEnd - runStart) / 2 : 0;
    if (length > int(sizeof required)) length = int(sizeof required);
    if (length > requiredLength) {
        for (int i = 0; i < length; ++i)
            required[i] = buf.code[runStart + 2 * i + 1];
        requiredLength = length;
    }
    runStart = runEnd = -1;
}

// How often a byte turns up in English text, roughly; the rarest required byte is looked for.
int commonness(unsigned char c) {
    static const char byFrequency[] = "etaoinshrdlcumwfgypbvkjxqz";
    if (c == ' ') return 100;
    for (int i = 0; i < 26; ++i) {
        // Lower-case letters score from 90 for e down to 15 for z, capitals from 30 for E down to
        // 5 for Z.
        if (c == byFrequency[i]) return 90 - 3 * i;
        if (c == byFrequency[i] - 32) return 30 - i;
    }
    return c >= '0' && c <= '9' ? 15 : 5;
}

// Picks the byte of the required run that the search will look for with memchr: the one with the
// lowest commonness times the number of text bytes that translate to it. With a table folding
// capitals to lower case, "the" scores 87 * 2 = 174, 69 * 2 = 138 and 90 * 2 = 180, so h at index
// 1 becomes the key.
void Compiler::chooseRequiredKey() {
    buf.requiredLength = 0;
    // With a bar at the top level a match needs just one of the alternatives, so no run is common
    // to them.
    if (topLevelBar || requiredLength == 0) return;
    int best = -1;
    int bestScore = 1000;
    for (int i = 0; i < requiredLength; ++i) {
        int variants = 0;
        for (int c = 0; c < 256; ++c)
            variants += tr[c] == required[i];
        // A byte that no text byte translates to cannot be matched. Scoring -1 makes it the key,
        // and its empty variant list lets containsRequired reject the text at once.
        int score = variants == 0 ? -1 : commonness(required[i]) * variants;
        if (variants <= 2 && score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    // Every byte had more than two variants; requiredLength stays 0 and the search goes without
    // this test.
    if (best < 0) return;
    std::memcpy(buf.required, required, requiredLength);
    buf.requiredLength = static_cast<std::uint8_t>(requiredLength);
    buf.requiredKey = static_cast<std::uint8_t>(best);
    buf.requiredVariantCount = 0;
    for (int c = 0; c < 256; ++c)
        if (tr[c] == required[best])
            buf.requiredVariants[buf.requiredVariantCount++] = static_cast<unsigned char>(c);
}

// Makes room for `more` bytes behind b by doubling, with a step of at least 256 bytes and a
// ceiling of MAX_CODE, which keeps offsets and displacements within 16 signed bits. It may replace
// the array, so a pointer into the code has to be fetched after the call. Too much code and a
// failed allocation both give false, and callers report either as errMemory.
bool Compiler::reserve(int more) {
    int need = b + more;
    if (need <= buf.allocated && buf.code) return true;
    if (need > MAX_CODE) return false;
    int grown = buf.allocated * 2;
    if (grown < buf.allocated + 256) grown = buf.allocated + 256;
    if (grown < need) grown = need;
    if (grown > MAX_CODE) grown = MAX_CODE;
    unsigned char* fresh = new (std::nothrow) unsigned char[grown];
    if (!fresh) return false;
    if (buf.code && b > 0) std::memcpy(fresh, buf.code.get(), b);
    buf.code.reset(fresh);
    buf.allocated = static_cast<std::int16_t>(grown);
    return true;
}

// Opens a gap of `count` bytes that the caller must fill. No displacement is adjusted: a jump
// inside the moved code moves together with its target, and an earlier jump aimed exactly at `at`
// now lands on the inserted instruction, as it should. This holds because insertions happen only
// at the start of an operand or of an alternative.
bool Compiler::insert(int at, int count) {
    if (!reserve(count)) return false;
    std::memmove(buf.code.get() + at + count, buf.code.get() + at, b - at);
    b += count;
    return true;
}

bool Compiler::emitSimple(unsigned char op) {
    if (!reserve(1)) return false;
    emit(op);
    return true;
}

bool Compiler::emitWithByte(unsigned char op, unsigned char operand) {
    if (!reserve(2)) return false;
    emit(op);
    emit(operand);
    return true;
}

// Emits one literal. An unescaped character is stored translated; escaped, control and hexadecimal
// ones are stored as they are, though the matcher compares either kind with the translated text
// byte.
const char* Compiler::ordinary(unsigned char c, bool translated) {
    laststart = b;
    // Something other than a literal was emitted since the last one, or a repetition cut the run
    // short, so a new run begins here.
    if (depth == 0 && runEnd != b) {
        closeRun();
        runStart = b;
    }
    if (!emitWithByte(OP_EXACT, translated ? tr[c] : c)) return errMemory;
    if (depth == 0) runEnd = b;
    return nullptr;
}

// Reads a set from behind its opening bracket to the closing one. Backslash has no special meaning
// inside. Bits are set for translated bytes, because the matcher looks up the translated text
// byte.
const char* Compiler::compileSet() {
    if (p == end) return errPremature;
    bool complement = false;
    if (*p == '^') {
        complement = true;
        ++p;
    }
    unsigned char bits[32] = {};
    auto add = [&](unsigned char c) { bits[c >> 3] |= static_cast<unsigned char>(1 << (c & 7)); };
    bool first = true;
    for (;;) {
        if (p == end) return errPremature;
        unsigned char c = *p++;
        // A ] in first place, also right after ^, is a member, so []a] accepts ] and a.
        if (c == ']' && !first) break;
        first = false;
        // A - just before the closing bracket is no range: [a-] accepts a and -.
        if (end - p >= 2 && p[0] == '-' && p[1] != ']') {
            unsigned char last = p[1];
            p += 2;
            // The counter is an int so that a range ending at 255 terminates. A range written
            // backwards adds nothing.
            for (int i = c; i <= last; ++i)
                add(tr[i]);
        } else {
            add(tr[c]);
        }
    }
    // Inverted after translation, so with case folding [^a] refuses both a and A. The complement
    // does accept a newline.
    if (complement)
        for (unsigned char& byte : bits)
            byte = static_cast<unsigned char>(~byte);
    if (!reserve(33)) return errMemory;
    laststart = b;
    emit(OP_SET);
    std::memcpy(buf.code.get() + b, bits, 32);
    b += 32;
    return nullptr;
}

// Wraps the operand at laststart, which must not be -1, in jumps. laststart keeps its value, so a
// second operator wraps the first loop as a whole.
const char* Compiler::repetition(Token kind) {
    // The repeated character may be absent, so it leaves the required run: abc* still requires ab.
    if (depth == 0 && runStart >= 0 && laststart >= runStart && laststart < runEnd)
        runEnd = laststart;
    unsigned char* code;
    switch (kind) {
    case T_QUESTION:
        if (!insert(laststart, 3)) return errMemory;
        code = buf.code.get();
        code[laststart] = Cfailure_jump;
        // For a? the operand moves to offset 3 and b becomes 5; the displacement 5 - 3 = 2 leads
        // from the end of the jump to 5, just behind the operand.
        writeDisplacement(code + laststart + 1, b - (laststart + 3));
        return nullptr;
    case T_STAR:
        if (!insert(laststart, 3) || !reserve(3)) return errMemory;
        code = buf.code.get();
        emit(OP_REPEAT_JUMP);
        // For a* at offset 0, b is 6 here, so the displacement is 0 - 8 = -8, from the end of the
        // instruction at 8 back to the Cfailure_jump at 0.
        writeDisplacement(code + b, laststart - (b + 2));
        b += 2;
        code[laststart] = Cfailure_jump;
        writeDisplacement(code + laststart + 1, b - (laststart + 3));
        return nullptr;
    default:
        if (!insert(laststart, 6) || !reserve(3)) return errMemory;
        code = buf.code.get();
        code[laststart] = OP_DUMMY_FAILURE_JUMP;
        // Leaps over the 3-byte Cfailure_jump into the body, so that the first pass cannot be
        // skipped.
        writeDisplacement(code + laststart + 1, 3);
        emit(OP_REPEAT_JUMP);
        writeDisplacement(code + b, (laststart + 3) - (b + 2));
        b += 2;
        code[laststart + 3] = Cfailure_jump;
        writeDisplacement(code + laststart + 4, b - (laststart + 6));
        return nullptr;
    }
}

// Ends an alternative: a Cfailure_jump in front of it leads to the next one if it fails, and an
// OP_JUMP behind it leaves the whole alternation. For a|b the a moves to 3, the OP_JUMP sits at 5,
// b starts at 8, and the Cfailure_jump gets (5 + 3) - 3 = 5.
const char* Compiler::alternative() {
    if (pendingCount == MAX_PENDING_JUMPS) return errComplex;
    if (depth == 0) topLevelBar = true;
    if (!insert(begalt, 3) || !reserve(3)) return errMemory;
    unsigned char* code = buf.code.get();
    code[begalt] = Cfailure_jump;
    writeDisplacement(code + begalt + 1, (b + 3) - (begalt + 3));
    pending[pendingCount++] = b;
    emit(OP_JUMP);
    // Two bytes held for the displacement, which patchPending fills in when the group or the
    // pattern ends.
    emit(0);
    emit(0);
    begalt = b;
    laststart = -1;
    return nullptr;
}

// Looks ahead without consuming: $ is an anchor at the end of the pattern or before a closing
// parenthesis or a bar, whichever of the two tables holds those.
bool Compiler::atLineEndContext() const {
    if (p == end) return true;
    Token next = plainTokens[*p];
    if (next == T_CLOSE || next == T_BAR) return true;
    if (next == T_ESCAPE && end - p >= 2) {
        Token escaped = escapedTokens[p[1]];
        return escaped == T_CLOSE || escaped == T_BAR;
    }
    return false;
}

// Aims the jumps from index `base` on at `target` and drops them from the list. In a|b the jump at
// 5 gets 10 - (5 + 3) = 2.
void Compiler::patchPending(int base, int target) {
    for (int i = base; i < pendingCount; ++i)
        writeDisplacement(buf.code.get() + pending[i] + 1, target - (pending[i] + 3));
    pendingCount = base;
}

const char* Compiler::run() {
    const bool strict = syntaxWord & SYNTAX_STRICT_OPERATORS;
    if (!reserve(1)) return errMemory;
    while (p < end) {
        unsigned char c = *p++;
        Token token = plainTokens[c];
        bool escaped = false;
        if (token == T_ESCAPE) {
            if (p == end) return errPremature;
            c = *p++;
            token = escapedTokens[c];
            escaped = true;
        }
        const char* error = nullptr;
        switch (token) {
        case T_CARET:
            // True only at the very start of an alternative or group; a later ^ is a literal, or
            // an error under strict syntax.
            if (b == begalt) {
                if (!emitSimple(OP_LINE_START)) return errMemory;
                // An anchor is no operand, so a * right after it is taken as a literal or refused.
                laststart = -1;
            } else if (strict) {
                return errSpecial;
            } else {
                error = ordinary(c, !escaped);
            }
            break;
        case T_DOLLAR:
            if (atLineEndContext()) {
                if (!emitSimple(OP_LINE_END)) return errMemory;
                laststart = -1;
            } else if (strict) {
                return errSpecial;
            } else {
                error = ordinary(c, !escaped);
            }
            break;
        case T_STAR:
        case T_PLUS:
        case T_QUESTION:
            if (laststart >= 0)
                error = repetition(token);
            else if (strict)
                return errSpecial;
            else
                error = ordinary(c, !escaped);
            break;
        case T_DOT:
            laststart = b;
            if (!emitSimple(OP_ANY)) return errMemory;
            break;
        case T_SET:
            error = compileSet();
            break;
        case T_OPEN: {
            if (depth == MAX_OPEN_GROUPS) return errComplex;
            Group& group = groups[depth++];
            group.outerBegalt = begalt;
            // Taken before OP_REG_START is emitted, so that a repeated group records its position
            // anew in each pass.
            group.start = b;
            group.reg = 0;
            group.pendingBase = pendingCount;
            // Groups beyond the last register still group but emit no register code.
            if (nextReg < REGISTER_PAIRS) {
                group.reg = nextReg;
                if (!emitWithByte(OP_REG_START, static_cast<unsigned char>(nextReg)))
                    return errMemory;
                if (nextReg > highestReg) highestReg = nextReg;
            }
            ++nextReg;
            buf.usesRegisters = 1;
            begalt = b;
            laststart = -1;
            break;
        }
        case T_CLOSE: {
            if (depth == 0) return errParen;
            Group& group = groups[--depth];
            // Must come before OP_REG_END is emitted: the jumps then land on it, and the group's
            // end is recorded whichever alternative matched.
            patchPending(group.pendingBase, b);
            if (group.reg && !emitWithByte(OP_REG_END, static_cast<unsigned char>(group.reg)))
                return errMemory;
            begalt = group.outerBegalt;
            laststart = group.start;
            break;
        }
        case T_BAR:
            error = alternative();
            break;
        case T_BACKREF:
        case T_LONG_REGISTER: {
            int reg = c - '0';
            if (token == T_LONG_REGISTER) {
                if (end - p < 2) return errPremature;
                // The long form takes two digits, 01 to 09.
                if (p[0] != '0' || p[1] < '1' || p[1] > '9') return errRegister;
                reg = p[1] - '0';
                p += 2;
            }
            laststart = b;
            if (!emitWithByte(OP_MATCH_REG, static_cast<unsigned char>(reg))) return errMemory;
            // The reference may name a group the pattern does not have. Counting it gives the
            // matcher a slot for it, which stays unset and makes the reference fail.
            if (reg > highestReg) highestReg = reg;
            buf.usesRegisters = 1;
            break;
        }
        case T_BAD_REGISTER:
            return errRegister;
        case T_WORD_CHAR:
        case T_NOT_WORD_CHAR:
        case T_WORD_START:
        case T_WORD_END:
        case T_WORD_BOUND:
        case T_NOT_WORD_BOUND:
        case T_TEXT_START:
        case T_TEXT_END: {
            static constexpr unsigned char ops[] = {
                OP_WORD_CHAR,  OP_NOT_WORD_CHAR,  OP_WORD_START, OP_WORD_END,
                OP_WORD_BOUND, OP_NOT_WORD_BOUND, OP_TEXT_START, OP_TEXT_END};
            laststart = b;
            if (!emitSimple(ops[token - T_WORD_CHAR])) return errMemory;
            break;
        }
        case T_CONTROL:
            error = ordinary(controlChar(c), false);
            break;
        case T_HEX: {
            if (end - p < 2) return errPremature;
            int high = hexValue(p[0]);
            int low = hexValue(p[1]);
            if (high < 0 || low < 0) return errHex;
            p += 2;
            error = ordinary(static_cast<unsigned char>(high * 16 + low), false);
            break;
        }
        default:
            error = ordinary(c, !escaped);
            break;
        }
        if (error) return error;
    }
    if (depth > 0) return errParen;
    // Jumps left from top-level alternatives lead to the OP_END emitted next.
    patchPending(0, b);
    if (!emitSimple(OP_END)) return errMemory;
    buf.used = static_cast<std::int16_t>(b);
    closeRun();
    chooseRequiredKey();
    buf.registerCount = static_cast<std::uint8_t>(highestReg);
    // Looks at the first instruction alone: ^a|b starts with a Cfailure_jump and so counts as
    // unanchored.
    buf.anchor = buf.code[0] == OP_LINE_START ? 1 : buf.code[0] == OP_TEXT_START ? 2 : 0;
    return nullptr;
}

} // namespace

const unsigned char identityTable[256] = {
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define ROWS(n) ROW(n), ROW(n + 8), ROW(n + 16), ROW(n + 24)
    ROWS(0), ROWS(32), ROWS(64), ROWS(96), ROWS(128), ROWS(160), ROWS(192), ROWS(224),
#undef ROWS
#undef ROW
};

// Affects later compilations only; patterns already compiled keep their code. Returns the previous
// word so that a caller can restore it.
int setSyntax(int syntax) {
    int previous = syntaxWord;
    syntaxWord = syntax & 0xffff;
    buildTables(syntaxWord);
    return previous;
}

// The buffer's translate table must be set before the call and stay unchanged for later searches,
// as translated bytes go into the code. The code array and its size are kept for reuse. A negative
// length counts as an empty pattern.
const char* compilePattern(const char* pattern, int length, PatternBuffer* buffer) {
    if (!tablesBuilt) buildTables(syntaxWord);
    buffer->used = 0;
    buffer->fastmapValid = 0;
    buffer->usesRegisters = 0;
    buffer->registerCount = 0;
    buffer->canBeEmpty = 0;
    buffer->anchor = 0;
    buffer->requiredLength = 0;
    if (length < 0) length = 0;
    Compiler compiler(reinterpret_cast<const unsigned char*>(pattern), length, *buffer);
    const char* error = compiler.run();
    // The code compiled before an error stays in the buffer, but with used at 0 no search runs it.
    return error;
}
