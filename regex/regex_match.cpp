/*
 * Runs compiled code against a text by backtracking, and searches a text for a place where a match
 * begins. Matcher::run tries one position: choices push failure points, and an instruction that
 * fails resumes at the newest one. searchPattern first discards positions by means of the anchor,
 * the required bytes and the start maps, then hands the rest to one Matcher, while matchPattern
 * tries a single position. Matching writes to the buffer, as loops are rewritten on their first
 * run and the maps are built on the first search.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "regex/regex_code.h"
#include "regex/regexpr.h"

namespace {

constexpr int FIXED_POINTS = 128;
// The stack moves to the heap once, at this size; needing more ends the match with
// MATCH_STACK_OVERFLOW.
constexpr int MAX_POINTS = 4100;
// Pushes, resumed points and passes of updated loops count as steps, and the hook is asked once
// per this many.
constexpr int INTERRUPT_INTERVAL = 4096;
constexpr int MAX_SAVED = 3 * (REGISTER_PAIRS - 1);
constexpr int DUMMY_POINT = 1 << 30; // flag on a failure point that is only passed over

// One matcher serves all the start positions of a search, so the allocated part of the
// failure stack and the interrupt count are set up once.
//
// A failure point is [code offset, text position, saved registers]; registers are saved so
// that a failed path leaves none of its group positions behind. Per register n the working
// area holds [start of the pass in progress, start, end] at 3 * (n - 1).
class Matcher {
  public:
    Matcher(PatternBuffer& buffer, const char* text, int size)
        : buf(buffer), text(reinterpret_cast<const unsigned char*>(text)), size(size),
          tr(buffer.translate ? buffer.translate : identityTable), saved(3 * buffer.registerCount),
          stride(2 + saved) {}

    // Length of the match at pos, or a negative result.
    int run(int pos);
    void fillRegisters(Registers& out, int pos, int length) const;

  private:
    bool grow();
    // Restarts the count, then asks the hook whether to give up; without a hook matching goes on.
    // run() does not reset the count, so many short attempts add up to a call too.
    bool stop() {
        steps = INTERRUPT_INTERVAL;
        return buf.interruptHook && buf.interruptHook(buf.interruptContext);
    }
    bool emptyPass(int exit, int d);

    PatternBuffer& buf;
    const unsigned char* text;
    int size;
    const unsigned char* tr;
    // Must stay declared before stride, whose initializer reads it.
    int saved;
    int stride;
    int regs[MAX_SAVED];
    // Points into the object itself until grow() runs, so a Matcher must not be moved.
    int* stack = fixed;
    int capacity = FIXED_POINTS;
    int top = 0;
    int steps = INTERRUPT_INTERVAL;
    std::unique_ptr<int[]> heap;
    int fixed[FIXED_POINTS * (2 + MAX_SAVED)];
};

// Runs at most once with success and keeps the larger stack for later start positions. Points are
// packed by stride in both places, so one block copy transfers them.
bool Matcher::grow() {
    if (capacity == MAX_POINTS) return false;
    if (!heap) {
        heap.reset(new (std::nothrow) int[MAX_POINTS * stride]);
        if (!heap) return false;
    }
    std::memcpy(heap.get(), fixed, sizeof(int) * top * stride);
    stack = heap.get();
    capacity = MAX_POINTS;
    return true;
}

// A loop pass that consumed nothing would repeat forever; it ends the loop instead. The newest
// failure point aimed at the loop's exit was made when the pass in progress began.
bool Matcher::emptyPass(int exit, int d) {
    for (int i = top - 1; i >= 0; --i) {
        const int* point = stack + i * stride;
        // The flag is masked out because the first pass of a + loop is marked by a dummy point.
        if ((point[0] & ~DUMMY_POINT) == exit) {
            if (point[1] != d) return false;
            // On top, the point would only resume at the exit from this same position, where
            // matching goes on anyway. Deeper down it stays, since the points above it are untried
            // choices of the body.
            if (i == top - 1) --top;
            return true;
        }
    }
    return false;
}

int Matcher::run(int pos) {
    unsigned char* code = buf.code.get();
    const unsigned char* pc = code;
    int d = pos;
    // Drops points and group positions of an earlier attempt; -1 marks a group as unset.
    top = 0;
    for (int i = 0; i < saved; ++i)
        regs[i] = -1;

    // Returns 0 or the result with which run() must end. Growing the stack comes before the
    // point's address is taken, as it changes where the stack lies.
    auto push = [&](int target, int at) -> int {
        if (top == capacity && !grow()) return MATCH_STACK_OVERFLOW;
        if (--steps == 0 && stop()) return MATCH_INTERRUPTED;
        int* point = stack + top * stride;
        point[0] = target;
        point[1] = at;
        std::memcpy(point + 2, regs, sizeof(int) * saved);
        ++top;
        return 0;
    };

    for (;;) {
        // pc is past the opcode from here on, so operands are read at pc, and a displacement
        // counts from pc + 2.
        switch (*pc++) {
        case OP_END:
            return d - pos;
        case OP_LINE_START:
            if (d == 0 || text[d - 1] == '\n') continue;
            goto fail;
        case OP_LINE_END:
            if (d == size || text[d] == '\n') continue;
            goto fail;
        case OP_SET:
            if (d < size) {
                unsigned c = tr[text[d]];
                if (pc[c >> 3] & (1u << (c & 7))) {
                    ++d;
                    pc += 32;
                    continue;
                }
            }
            goto fail;
        case OP_EXACT:
            if (d < size && tr[text[d]] == *pc) {
                ++d;
                ++pc;
                continue;
            }
            goto fail;
        case OP_ANY:
            if (d < size && tr[text[d]] != '\n') {
                ++d;
                continue;
            }
            goto fail;
        case OP_REG_START:
            // Only the pass in progress is noted; start and end of the previous pass stay readable
            // until OP_REG_END replaces them.
            regs[3 * (*pc - 1)] = d;
            ++pc;
            continue;
        case OP_REG_END: {
            int* reg = regs + 3 * (*pc - 1);
            reg[1] = reg[0];
            reg[2] = d;
            ++pc;
            continue;
        }
        case OP_MATCH_REG: {
            const int* reg = regs + 3 * (*pc - 1);
            // A group that has not matched on this path fails the reference, unlike one that
            // matched nothing, whose length is 0.
            if (reg[2] < 0) goto fail;
            int length = reg[2] - reg[1];
            if (size - d < length) goto fail;
            const unsigned char* earlier = text + reg[1];
            for (int i = 0; i < length; ++i)
                if (tr[earlier[i]] != tr[text[d + i]]) goto fail;
            d += length;
            ++pc;
            continue;
        }
        case OP_JUMP: {
            int displacement = readDisplacement(pc);
            pc += 2 + displacement;
            // Only loops jump backwards, so pc is now at the loop's Cfailure_jump and its target
            // is the exit. After a pass that consumed nothing the loop is left instead of entered
            // again.
            if (displacement < 0) {
                int exit = jumpTarget(code, int(pc - code));
                if (emptyPass(exit, d)) pc = code + exit;
            }
            continue;
        }
        case OP_REPEAT_JUMP:
            // Steps back so that the rewritten instruction runs at once. The array itself stays in
            // place, so code and pc remain valid.
            --pc;
            rewriteRepetition(buf, int(pc - code));
            continue;
        case Cfailure_jump: {
            int target = int(pc - code) + 2 + readDisplacement(pc);
            if (int error = push(target, d)) return error;
            pc += 2;
            continue;
        }
        case OP_UPDATE_FAILURE_JUMP: {
            // The body holds no jump, so the newest failure point is the loop's own.
            int loop = int(pc - code) + 2 + readDisplacement(pc);
            // No point to move: the Cfailure_jump at the loop's head pushes a fresh one.
            if (top == 0) {
                pc = code + loop;
                continue;
            }
            int* point = stack + (top - 1) * stride;
            // One pass is complete, so leaving a + loop is allowed from now on and its dummy point
            // becomes a real one.
            point[0] &= ~DUMMY_POINT;
            point[1] = d;
            std::memcpy(point + 2, regs, sizeof(int) * saved);
            // Enters the body behind the 3-byte Cfailure_jump, which would push a second point.
            pc = code + loop + 3;
            // Long runs through such loops count too, so that a search retrying them from
            // every position of a long text can be stopped.
            if (--steps == 0 && stop()) return MATCH_INTERRUPTED;
            continue;
        }
        case OP_DUMMY_FAILURE_JUMP: {
            int body = int(pc - code) + 2 + readDisplacement(pc);
            // The loop's Cfailure_jump lies just before the body and knows the exit. The point
            // pushed for it lets emptyPass and OP_UPDATE_FAILURE_JUMP find the loop, while the
            // flag keeps a failure from leaving before the first pass.
            int exit = jumpTarget(code, body - 3);
            if (int error = push(exit | DUMMY_POINT, d)) return error;
            pc = code + body;
            continue;
        }
        case OP_TEXT_START:
            if (d == 0) continue;
            goto fail;
        case OP_TEXT_END:
            if (d == size) continue;
            goto fail;
        case OP_WORD_START:
            if (d < size && isWordByte(text[d]) && (d == 0 || !isWordByte(text[d - 1]))) continue;
            goto fail;
        case OP_WORD_END:
            if (d > 0 && isWordByte(text[d - 1]) && (d == size || !isWordByte(text[d]))) continue;
            goto fail;
        case OP_WORD_BOUND:
            // Both ends of the text count as boundaries, whatever byte lies there; testing them
            // first also keeps the reads inside the text. OP_NOT_WORD_BOUND is the exact opposite.
            if (d == 0 || d == size || isWordByte(text[d - 1]) != isWordByte(text[d])) continue;
            goto fail;
        case OP_NOT_WORD_BOUND:
            if (d > 0 && d < size && isWordByte(text[d - 1]) == isWordByte(text[d])) continue;
            goto fail;
        case OP_WORD_CHAR:
            if (d < size && isWordByte(tr[text[d]])) {
                ++d;
                continue;
            }
            goto fail;
        case OP_NOT_WORD_CHAR:
            if (d < size && !isWordByte(tr[text[d]])) {
                ++d;
                continue;
            }
            goto fail;
        default:
            return MATCH_NONE;
        }
    // Takes points off the stack until one can be resumed, discarding dummies, and restores the
    // position and registers saved with it. With the stack empty there is no match at this
    // position.
    fail:
        for (;;) {
            if (top == 0) return MATCH_NONE;
            const int* point = stack + --top * stride;
            if (point[0] & DUMMY_POINT) continue;
            if (--steps == 0 && stop()) return MATCH_INTERRUPTED;
            pc = code + point[0];
            d = point[1];
            std::memcpy(regs, point + 2, sizeof(int) * saved);
            break;
        }
    }
}

// Reads what the last run() left behind, so it must follow a successful run before the next one
// starts. Pair 0 is the whole match; groups that are unset or not in the pattern get -1.
void Matcher::fillRegisters(Registers& out, int pos, int length) const {
    out.start[0] = pos;
    out.end[0] = pos + length;
    for (int n = 1; n < REGISTER_PAIRS; ++n) {
        const int* reg = regs + 3 * (n - 1);
        if (3 * n <= saved && reg[2] >= 0) {
            out.start[n] = reg[1];
            out.end[n] = reg[2];
        } else {
            out.start[n] = -1;
            out.end[n] = -1;
        }
    }
}

// A used of 0 also covers a pattern whose compilation failed. A null text is accepted with length
// 0.
bool runnable(const PatternBuffer* buffer, const char* text, int length) {
    return buffer && buffer->code && buffer->used > 0 && length >= 0 && (text || length == 0);
}

// Replaces a null text, so that pointer arithmetic and memchr get a real pointer.
const char* const emptyText = "";

// Finds candidate start positions with the start map: memchr for one or two possible bytes
// (remembering each byte's next occurrence), a table walk otherwise.
class ForwardSkipper {
  public:
    ForwardSkipper(const PatternBuffer& buffer, const unsigned char* text, int size)
        : map(buffer.startMap), text(text), size(size), count(buffer.startCount),
          first(buffer.startBytes[0]), second(buffer.startBytes[1]) {}

    // First position at or after pos whose byte may begin a match, or size.
    int next(int pos) {
        if (pos >= size) return size;
        if (count == 1) {
            const void* hit = std::memchr(text + pos, first, size - pos);
            return hit ? int(static_cast<const unsigned char*>(hit) - text) : size;
        }
        if (count == 2) {
            // A remembered hit at or after pos is still the next one, so a byte is looked up again
            // only once pos has passed it. A byte that is absent is remembered as size, which
            // avoids scanning the rest of the text for each candidate. This relies on pos not
            // going back between calls.
            if (nextFirst < pos) nextFirst = find(first, pos);
            if (nextSecond < pos) nextSecond = find(second, pos);
            return nextFirst < nextSecond ? nextFirst : nextSecond;
        }
        while (pos < size && !map[text[pos]])
            ++pos;
        return pos;
    }

  private:
    int find(unsigned char byte, int pos) {
        const void* hit = std::memchr(text + pos, byte, size - pos);
        return hit ? int(static_cast<const unsigned char*>(hit) - text) : size;
    }

    const unsigned char* map;
    const unsigned char* text;
    int size;
    int count;
    unsigned char first;
    unsigned char second;
    int nextFirst = -1;
    int nextSecond = -1;
};

// Whether the bytes every match contains occur in text[from, size): found through the
// rarest of them, then compared whole.
bool containsRequired(const PatternBuffer& buffer, const unsigned char* text, int from, int size) {
    const int length = buffer.requiredLength;
    const int key = buffer.requiredKey;
    const unsigned char* tr = buffer.translate ? buffer.translate : identityTable;
    // For 3 bytes with the key at index 1 and size 10, the limit is 10 - 1 = 9: a key at 8 puts
    // the bytes at 7 to 9, the last place where they fit.
    const int limit = size - (length - 1 - key); // key positions below this leave room after
    int next[2] = {-1, -1};
    // Starting at from + key keeps the compared bytes from beginning before `from`.
    for (int pos = from + key; pos < limit;) {
        int hit = limit;
        for (int v = 0; v < buffer.requiredVariantCount; ++v) {
            if (next[v] < pos) {
                const void* found =
                    std::memchr(text + pos, buffer.requiredVariants[v], limit - pos);
                next[v] = found ? int(static_cast<const unsigned char*>(found) - text) : limit;
            }
            if (next[v] < hit) hit = next[v];
        }
        if (hit >= limit) return false;
        const unsigned char* start = text + hit - key;
        int i = 0;
        while (i < length && tr[start[i]] == buffer.required[i])
            ++i;
        if (i == length) return true;
        pos = hit + 1;
    }
    return false;
}

} // namespace

int matchPattern(PatternBuffer* buffer, const char* text, int length, int position,
                 Registers* registers) {
    if (!runnable(buffer, text, length) || position < 0 || position > length) return MATCH_NONE;
    Matcher matcher(*buffer, text ? text : emptyText, length);
    int result = matcher.run(position);
    if (result >= 0 && registers) matcher.fillRegisters(*registers, position, result);
    return result;
}

int searchPattern(PatternBuffer* buffer, const char* text, int length, int start, int range,
                  Registers* registers) {
    if (!runnable(buffer, text, length) || start < 0 || start > length) return MATCH_NONE;
    if (buffer->fastmap && !buffer->fastmapValid) compileFastmap(buffer);
    if (!text) text = emptyText;
    if (buffer->anchor == 2) {
        if (start != 0) return MATCH_NONE;
        range = 0;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    // A backward search may begin as low as start + range, so the bytes are looked for from there.
    // The upper bound is the end of the text in both directions, because range limits where a
    // match begins, not where it ends.
    if (buffer->requiredLength > 0 &&
        !containsRequired(*buffer, bytes, range >= 0 ? start : std::max(0, start + range), length))
        return MATCH_NONE;
    // With canBeEmpty at 1 a match may begin at any byte, so the start map must not be used.
    const bool skip = buffer->fastmap && buffer->fastmapValid && buffer->canBeEmpty != 1;
    const bool lineAnchor = buffer->anchor == 1;
    const bool secondMap = skip && buffer->secondMapUsed;
    Matcher matcher(*buffer, text, length);
    // The position when a match begins there, TRY_ON when none does, else the failure.
    constexpr int TRY_ON = -100;
    auto attempt = [&](int pos) -> int {
        int result = matcher.run(pos);
        if (result >= 0) {
            if (registers) matcher.fillRegisters(*registers, pos, result);
            return pos;
        }
        // A stack overflow or an interruption ends the search; just a plain failure moves on to
        // the next position.
        return result == MATCH_NONE ? TRY_ON : result;
    };

    if (range >= 0) {
        // Compared this way round so that a large range cannot overflow: start 3 and range 20 in
        // 10 bytes give 10. The end of the text is itself a position to try, as an empty match may
        // lie there.
        int last = range > length - start ? length : start + range;
        ForwardSkipper skipper(*buffer, bytes, length);
        int pos = start;
        while (pos <= last) {
            if (skip) {
                pos = skipper.next(pos);
                // At the end of the text there is no first byte to consume, so just patterns that
                // can match there go on.
                if (pos == length && buffer->canBeEmpty == 0) return MATCH_NONE;
                if (pos > last) return MATCH_NONE;
                if (secondMap && pos < length &&
                    !(pos + 1 < length ? buffer->secondMap[bytes[pos + 1]] : buffer->secondAtEnd)) {
                    ++pos;
                    continue;
                }
            }
            if (lineAnchor && pos > 0 && bytes[pos - 1] != '\n') {
                const void* newline = std::memchr(bytes + pos, '\n', length - pos);
                if (!newline) return MATCH_NONE;
                // The next line start may lie beyond last or fail the start map, so the loop's
                // tests run again on it.
                pos = int(static_cast<const unsigned char*>(newline) - bytes) + 1;
                continue;
            }
            int result = attempt(pos);
            if (result != TRY_ON) return result;
            ++pos;
        }
        return MATCH_NONE;
    }

    // Start 5 with range -8 stops at 0, with range -3 at 2.
    int lowest = range < -start ? 0 : start + range;
    // Positions are tried from the highest down, but the match at each still runs forward, so the
    // result is the match that begins furthest right.
    for (int pos = start; pos >= lowest; --pos) {
        if (skip) {
            while (pos >= lowest &&
                   (pos == length ? buffer->canBeEmpty == 0 : !buffer->startMap[bytes[pos]]))
                --pos;
            if (pos < lowest) return MATCH_NONE;
        }
        if (lineAnchor && pos > 0 && bytes[pos - 1] != '\n') continue;
        int result = attempt(pos);
        if (result != TRY_ON) return result;
    }
    return MATCH_NONE;
}
