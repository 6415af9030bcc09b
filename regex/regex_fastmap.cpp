/*
 * Derives from compiled code, without looking at a text, which bytes can come next at a given
 * point. One walk from the start of the code gives the maps the search uses to pass over hopeless
 * positions, and further walks from behind the first consuming instructions give the map for the
 * second byte. The same walk, in follow mode, tells rewriteRepetition whether a loop can do with a
 * single failure point. Results are stored in the pattern buffer, where the maps count as valid
 * until the next compilation.
 */
#include <cstring>
#include <vector>

#include "regex/regex_code.h"
#include "regex/regexpr.h"

namespace {

// Instructions that may stand in a loop body ahead of its first consuming instruction and can be
// stepped over to find it.
bool isZeroWidth(unsigned char op) {
    switch (op) {
    case OP_REG_START:
    case OP_REG_END:
    case OP_LINE_START:
    case OP_LINE_END:
    case OP_TEXT_START:
    case OP_TEXT_END:
    case OP_WORD_START:
    case OP_WORD_END:
    case OP_WORD_BOUND:
    case OP_NOT_WORD_BOUND:
        return true;
    default:
        return false;
    }
}

// Adds what the consuming instruction at `at` accepts, by translated byte.
bool addFolded(const unsigned char* code, int at, bool folded[256]) {
    const unsigned char* operand = code + at + 1;
    switch (code[at]) {
    case OP_EXACT:
        folded[*operand] = true;
        return true;
    case OP_SET:
        for (int c = 0; c < 256; ++c)
            if (operand[c >> 3] & (1 << (c & 7))) folded[c] = true;
        return true;
    case OP_ANY:
        // Newline is excluded by its translated value, the same test the matcher makes.
        for (int c = 0; c < 256; ++c)
            if (c != '\n') folded[c] = true;
        return true;
    case OP_WORD_CHAR:
    case OP_NOT_WORD_CHAR: {
        bool word = code[at] == OP_WORD_CHAR;
        for (int c = 0; c < 256; ++c)
            if (isWordByte(static_cast<unsigned char>(c)) == word) folded[c] = true;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool consumingBytes(const unsigned char* code, int at, const unsigned char* translate,
                    bool bytes[256]) {
    bool folded[256] = {};
    if (!addFolded(code, at, folded)) return false;
    const unsigned char* tr = translate ? translate : identityTable;
    // Goes from translated back to text bytes: with case folding, an OP_EXACT for a accepts both a
    // and A.
    for (int c = 0; c < 256; ++c)
        bytes[c] = folded[tr[c]];
    return true;
}

void collectStarts(const unsigned char* code, int used, int from, const unsigned char* translate,
                   bool followMode, StartSet& out, std::vector<int>* consumers) {
    std::memset(out.folded, 0, sizeof out.folded);
    out.canBeEmpty = 0;
    out.unknown = false;
    bool lineEnd = false;
    // Bit 1: reached with no position test passed on the way; bit 2: after one.
    std::vector<unsigned char> seen(used + 1, 0);
    std::vector<int> work;
    auto visit = [&](int at, bool afterTest) {
        unsigned char bit = afterTest ? 2 : 1;
        // An offset is entered at most once for each bit, which ends the walk although loops jump
        // backwards.
        if (at < 0 || at >= used || (seen[at] & bit)) return;
        seen[at] |= bit;
        // The complement is negative even for offset 0, so the sign alone carries the flag.
        work.push_back(afterTest ? ~at : at);
    };
    visit(from, false);
    while (!work.empty()) {
        int item = work.back();
        work.pop_back();
        bool afterTest = item < 0;
        int at = afterTest ? ~item : item;
        unsigned char op = code[at];
        switch (op) {
        case OP_END:
            out.canBeEmpty = 1;
            // Reaching the end directly is no obstacle: the longest pass of the loop then matches
            // already. After a position test, a shorter pass might succeed where the longest
            // fails.
            if (followMode && afterTest) out.unknown = true;
            break;
        case OP_MATCH_REG:
            // The group's text is not known here and may be empty, so the start cannot be limited
            // to certain bytes.
            out.canBeEmpty = 1;
            if (followMode) out.unknown = true;
            break;
        case OP_LINE_END:
            out.folded[unsigned('\n')] = true;
            lineEnd = true;
            // 2 means that a match without a first byte is possible at the end of the text only.
            // It does not replace a 1, which stands for anywhere.
            if (out.canBeEmpty == 0) out.canBeEmpty = 2;
            break;
        case OP_REG_START:
        case OP_REG_END:
            visit(at + 2, afterTest);
            break;
        case OP_TEXT_END:
            // Loop passes short of the longest are never at the end of the text.
            if (!followMode) visit(at + 1, afterTest);
            break;
        case OP_LINE_START:
        case OP_TEXT_START:
        case OP_WORD_START:
        case OP_WORD_END:
        case OP_WORD_BOUND:
        case OP_NOT_WORD_BOUND:
            visit(at + 1, afterTest || followMode);
            break;
        case OP_JUMP:
        // The rewritten forms are handled too, since a match may have run, and changed the loops,
        // before the maps are built.
        case OP_REPEAT_JUMP:
        case OP_UPDATE_FAILURE_JUMP:
        case OP_DUMMY_FAILURE_JUMP:
            visit(jumpTarget(code, at), afterTest);
            break;
        case Cfailure_jump:
            visit(at + 3, afterTest);
            visit(jumpTarget(code, at), afterTest);
            break;
        default:
            if (addFolded(code, at, out.folded) && consumers) consumers->push_back(at);
            break;
        }
    }
    const unsigned char* tr = translate ? translate : identityTable;
    // The matcher's OP_LINE_END tests the text byte untranslated, so newline is added even where
    // the table maps it to something else.
    for (int c = 0; c < 256; ++c)
        out.chars[c] = out.folded[tr[c]] || (lineEnd && c == '\n');
}

// What the second byte of a match may be, so that the search can pass over a start byte that
// is not followed by one. Only for patterns whose every match consumes its first byte.
static void buildSecondMap(PatternBuffer& buffer, const std::vector<int>& consumers) {
    constexpr int MAX_CONSUMERS = 16;
    buffer.secondMapUsed = 0;
    // Each consumer costs a walk of its own, hence the limit.
    if (buffer.canBeEmpty != 0 || consumers.empty() || consumers.size() > MAX_CONSUMERS) return;
    bool map[256] = {};
    bool atEnd = false;
    const unsigned char* code = buffer.code.get();
    for (int at : consumers) {
        StartSet follow;
        collectStarts(code, buffer.used, at + instructionLength(code[at]), buffer.translate, false,
                      follow);
        // A match may be over after its first byte, so the second one rules nothing out.
        if (follow.canBeEmpty == 1) return;
        // Here $ follows the first byte, as in a$, so a start on the last byte of the text must be
        // allowed.
        if (follow.canBeEmpty == 2) atEnd = true;
        for (int c = 0; c < 256; ++c)
            map[c] = map[c] || follow.chars[c];
    }
    for (int c = 0; c < 256; ++c)
        buffer.secondMap[c] = map[c] ? 1 : 0;
    buffer.secondAtEnd = atEnd ? 1 : 0;
    buffer.secondMapUsed = 1;
}

// Does nothing without a caller's fastmap, with maps still valid, or for a pattern that did not
// compile.
void compileFastmap(PatternBuffer* buffer) {
    if (!buffer->fastmap || buffer->fastmapValid || buffer->used == 0) return;
    StartSet starts;
    std::vector<int> consumers;
    collectStarts(buffer->code.get(), buffer->used, 0, buffer->translate, false, starts,
                  &consumers);
    buffer->startCount = 0;
    for (int c = 0; c < 256; ++c) {
        buffer->fastmap[c] = starts.folded[c] ? 1 : 0;
        buffer->startMap[c] = starts.chars[c] ? 1 : 0;
        if (starts.chars[c]) {
            // With one or two possible bytes the search uses memchr on these; the count runs on to
            // tell it when to walk the table instead.
            if (buffer->startCount < 2)
                buffer->startBytes[buffer->startCount] = static_cast<unsigned char>(c);
            ++buffer->startCount;
        }
    }
    buffer->canBeEmpty = static_cast<std::uint8_t>(starts.canBeEmpty);
    unsigned char first = buffer->code[0];
    buffer->anchor = first == OP_LINE_START ? 1 : first == OP_TEXT_START ? 2 : 0;
    buildSecondMap(*buffer, consumers);
    buffer->fastmapValid = 1;
}

// A loop whose body begins with a character that cannot follow the loop gains nothing from
// the failure points of its shorter passes, so it keeps a single one, moved after each pass.
void rewriteRepetition(PatternBuffer& buffer, int at) {
    unsigned char* code = buffer.code.get();
    // The jump leads back to the loop's Cfailure_jump, and the body begins behind its 3 bytes.
    int body = jumpTarget(code, at) + 3;
    unsigned char op = OP_JUMP;
    int first = body;
    while (first < at && isZeroWidth(code[first]))
        first += instructionLength(code[first]);
    bool bodyBytes[256];
    if (first < at && consumingBytes(code, first, buffer.translate, bodyBytes)) {
        bool straight = true;
        // A jump in the body could leave failure points above the loop's own, and
        // OP_UPDATE_FAILURE_JUMP moves whichever is newest.
        for (int i = first + instructionLength(code[first]); i < at;
             i += instructionLength(code[i]))
            if (isJumpOp(code[i])) straight = false;
        if (straight) {
            StartSet follow;
            collectStarts(code, buffer.used, at + 3, buffer.translate, true, follow);
            bool disjoint = !follow.unknown;
            // In a*b the body takes a and b follows, so one point is enough. In a*ab an a may
            // follow too, so the points of shorter passes are needed and OP_JUMP stays.
            for (int c = 0; c < 256 && disjoint; ++c)
                if (bodyBytes[c] && follow.chars[c]) disjoint = false;
            if (disjoint) op = OP_UPDATE_FAILURE_JUMP;
        }
    }
    // Just the opcode changes; the displacement serves both forms.
    code[at] = op;
}
