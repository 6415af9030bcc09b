/*
 * Turns the header lines of an article file into an ArticleHeader and supplies the text and date
 * routines this needs. parseHeader reads line by line up to the empty line, taking the first
 * occurrence of each field and passing its value to the matching helper. Expiry starts from the
 * arrival time plus the groups' default, and an Expires line may then move it within the groups'
 * maximum. With FieldLength::Whole, Subject and From wait in a FoldedField until the next line
 * shows whether they continue. The records themselves come from a slab pool shared by the whole
 * program.
 */
#include "store/article_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "foundation/slab_pool.h"
#include "foundation/text_util.h"
#include "foundation/utf8.h"

namespace {

// Never destroyed: headers may still be released by other static objects at exit.
SlabPool& headerPool() {
    static SlabPool* pool = new SlabPool(sizeof(ArticleHeader));
    return *pool;
}

} // namespace

// Only requests of exactly the record's size use the pool; any other size, such as a larger
// derived class, goes to the global heap. operator delete repeats the same test, so both must
// change together or a block returns to the wrong allocator.
void* ArticleHeader::operator new(size_t size) {
    if (size != sizeof(ArticleHeader)) return ::operator new(size);
    void* header = headerPool().allocate();
    if (!header) throw std::bad_alloc();
    return header;
}

void ArticleHeader::operator delete(void* header, size_t size) {
    if (size != sizeof(ArticleHeader))
        ::operator delete(header);
    else
        SlabPool::deallocate(header);
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The cast keeps bytes from 0x80 up from counting as negative and so as blanks. The terminating
// zero does pass the test, so callers check for the end of the string themselves.
bool belowExclamation(char c) {
    return static_cast<unsigned char>(c) < '!';
}

// The largest default and maximum expiry over the listed groups of a Newsgroups value.
struct ExpiryRule {
    // Tells a known group whose expiries are zero from a value that names no known group.
    bool anyFound = false;
    uint32_t defaultExpiry = 0;
    uint32_t maximumExpiry = 0;
};

// The two maxima are taken separately and may come from different groups: defaults 10 and 20 with
// maxima 50 and 30 give 20 and 50.
ExpiryRule expiryOfGroups(const char* value, const NewsgroupList& groups) {
    ExpiryRule rule;
    std::string name;
    const char* start = value;
    for (;;) {
        const char* comma = std::strchr(start, ',');
        size_t length = comma ? size_t(comma - start) : std::strlen(start);
        name.assign(start, length);
        if (const Newsgroup* group = groups.findByName(name.c_str())) {
            if (!rule.anyFound || group->defaultExpiry > rule.defaultExpiry)
                rule.defaultExpiry = group->defaultExpiry;
            if (!rule.anyFound || group->maximumExpiry > rule.maximumExpiry)
                rule.maximumExpiry = group->maximumExpiry;
            rule.anyFound = true;
        }
        if (!comma) break;
        start = comma + 1;
    }
    return rule;
}

uint32_t junkExpiry(const NewsgroupList& groups) {
    const Newsgroup* junk = groups.findByName("junk");
    return junk ? junk->defaultExpiry : 0;
}

// Times are 32-bit on disk and in the record; sums wrap as they do there.
int32_t addSeconds(int64_t time, uint32_t seconds) {
    return static_cast<int32_t>(static_cast<uint32_t>(time) + seconds);
}

// Frees the line buffer of getline.
struct LineBuffer {
    char* text = nullptr;
    size_t capacity = 0;
    ~LineBuffer() { std::free(text); }
};

} // namespace

namespace {

// Looks for 8-bit bytes or the "=?" that opens an encoded word. Reading c[1] stays inside the
// string because c[0] is not its terminator.
bool needsDecoding(const char* text) {
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80 || (c[0] == '=' && c[1] == '?')) return true;
    return false;
}

// A Subject or From value being read with its folded lines.
struct FoldedField {
    enum Kind { None, Subject, From } kind = None;
    std::string first;  // the value on the field's own line
    std::string joined; // with every continuation line appended; empty until there is one
    bool encoded = false;

    void begin(Kind k, const char* value) {
        kind = k;
        first = value;
        joined.clear();
        encoded = needsDecoding(value);
    }
    // A continuation keeps its leading blank, which separates it from the text before and also
    // means joined is not empty once one has arrived.
    void append(const char* continuation) {
        if (joined.empty()) joined = first;
        joined += continuation;
        encoded = encoded || needsDecoding(continuation);
    }
    // Sets the header's field from the value; a value without encoded words or 8-bit text is
    // taken from its first line alone, as it always was.
    void finish(ArticleHeader& header) {
        if (kind == None) return;
        const std::string& value = joined.empty() ? first : joined;
        // 8-bit text that is not UTF-8 is shown as it always was.
        if (encoded && value.find("=?") == std::string::npos && !isValidUtf8(value))
            encoded = false;
        if (!encoded) {
            char buffer[subjectBufferSize];
            if (kind == Subject)
                normaliseSubject(buffer, subjectBufferSize, first.c_str());
            else
                extractAuthorName(buffer, authorBufferSize, first.c_str());
            (kind == Subject ? header.subject : header.author) = SharedString(buffer);
        } else {
            // Both helpers only shorten the value, so its length plus room for "<None>" and the
            // terminator is enough; wholeFieldSize caps longer ones. Encoded words are stored as
            // they stand, since nothing here decodes them.
            std::string whole(std::min(value.size() + sizeof "<None>", wholeFieldSize), '\0');
            if (kind == Subject)
                normaliseSubject(whole.data(), whole.size(), value.c_str());
            else
                extractAuthorName(whole.data(), whole.size(), value.c_str());
            (kind == Subject ? header.subject : header.author) = SharedString(whole.c_str());
        }
        // Makes a further finish do nothing until the next begin, so parseHeader can call it after
        // its loop without checking.
        kind = None;
    }
};

// Expects the newline to be gone already, so that a carriage return before it is now the last
// character.
void dropCarriageReturn(char* text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\r') text[length - 1] = '\0';
}

} // namespace

// The file's modification time stands for its arrival. When it cannot be read the result is 0, and
// expiry then counts from the epoch.
int64_t arrivalTime(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 ? int64_t(status.st_mtime) : 0;
}

std::unique_ptr<ArticleHeader> parseHeader(std::FILE* file, const NewsgroupList& groups,
                                           FieldLength fields) {
    return parseHeader(file, groups, arrivalTime(file), fields);
}

std::unique_ptr<ArticleHeader> parseHeader(std::FILE* file, const NewsgroupList& groups,
                                           int64_t arrival, FieldLength fields) {
    auto header = std::make_unique<ArticleHeader>();
    bool seenNewsgroups = false, seenFrom = false, seenSubject = false, seenMessageId = false,
         seenReferences = false, seenExpires = false, seenStatus = false, seenTo = false;
    uint32_t largestMaximum = 0;
    // Serves subjects and author names alike, so authorBufferSize must not exceed
    // subjectBufferSize.
    char buffer[subjectBufferSize];
    FoldedField folded;

    LineBuffer line;
    ssize_t length;
    while ((length = getline(&line.text, &line.capacity, file)) > 0) {
        if (line.text[0] == '\n') break;
        if (line.text[length - 1] == '\n') line.text[length - 1] = '\0';
        const char* text = line.text;
        // A line starting with a blank belongs to the pending field and is used up here. Any other
        // line completes that field first and is then examined as a field of its own.
        if (folded.kind != FoldedField::None) {
            dropCarriageReturn(line.text);
            if (text[0] == ' ' || text[0] == '\t') {
                folded.append(text);
                continue;
            }
            folded.finish(*header);
        }

        // Each value offset is the length of the field name plus two, for the colon and the blank:
        // 12 for "Newsgroups", 9 for "Subject". A repeated field fails its seen test and is
        // ignored.
        if (!seenNewsgroups && isHeaderField(text, "Newsgroups")) {
            seenNewsgroups = true;
            const char* value = text + 12;
            header->newsgroups.assign(value);
            header->crossPosted = std::strchr(value, ',') != nullptr;
            ExpiryRule rule = expiryOfGroups(value, groups);
            uint32_t expiry = rule.anyFound ? rule.defaultExpiry : junkExpiry(groups);
            // Kept for the Expires line, where zero means there is no upper limit.
            largestMaximum = rule.maximumExpiry;
            header->expiry = addSeconds(arrival, expiry);
        } else if (!seenFrom && isHeaderField(text, "From")) {
            seenFrom = true;
            if (fields == FieldLength::Whole) {
                dropCarriageReturn(line.text);
                folded.begin(FoldedField::From, text + 6);
            } else {
                extractAuthorName(buffer, authorBufferSize, text + 6);
                header->author = SharedString(buffer);
            }
        } else if (!seenSubject && isHeaderField(text, "Subject")) {
            seenSubject = true;
            if (fields == FieldLength::Whole) {
                dropCarriageReturn(line.text);
                folded.begin(FoldedField::Subject, text + 9);
            } else {
                normaliseSubject(buffer, subjectBufferSize, text + 9);
                header->subject = SharedString(buffer);
            }
        } else if (!seenMessageId && isHeaderField(text, "Message-ID")) {
            seenMessageId = true;
            header->messageId = extractMessageId(text + 12);
        } else if (!seenReferences && isHeaderField(text, "References")) {
            seenReferences = true;
            std::string ids;
            // Dropping the brackets gives ids the form extractMessageId stores: "<a@b> <c@d>"
            // becomes "a@b c@d".
            for (const char* p = text + 12; *p; ++p)
                if (*p != '<' && *p != '>') ids += *p;
            header->references.assign(ids.data(), ids.size());
        } else if (!seenExpires && isHeaderField(text, "Expires")) {
            seenExpires = true;
            int64_t date = parseDate(text + 9);
            // An Expires date can only lengthen the life set so far; -1 is a date that could not
            // be read. With arrival 1000, default 100 and maximum 500, the date 1050 is ignored,
            // 1300 is stored and 2000 is cut to 1500.
            if (date != -1 && date > header->expiry) {
                if (largestMaximum > 0 && date > arrival + int64_t(largestMaximum))
                    header->expiry = addSeconds(arrival, largestMaximum);
                else
                    header->expiry = static_cast<int32_t>(date);
            }
        } else if (!seenStatus && isHeaderField(text, "X-Status")) {
            seenStatus = true;
            char letter = text[10];
            // 'U', an empty value and, after the loop, a missing line all end up as a blank.
            header->status = (letter == 'U' || letter == '\0') ? ' ' : letter;
        } else if (!seenTo && isHeaderField(text, "To")) {
            seenTo = true;
            const char* value = text + 4;
            while (*value == ' ' || *value == '\t')
                ++value;
            header->to.assign(value);
        }
    }
    // Needed when Subject or From was the last field, as no later line completed it.
    folded.finish(*header);
    // Without a Newsgroups line the junk group's default decides alone, replacing anything an
    // Expires line set.
    if (!seenNewsgroups) header->expiry = addSeconds(arrival, junkExpiry(groups));
    if (!seenStatus) header->status = ' ';
    return header;
}

// Narrows the text from both ends and then copies it with each run of blanks made one space: "Re:
// Re^2: Cats  (was: Dogs)" becomes "Cats". Only a blank value gives "<None>"; a bare "Re:" gives
// an empty string.
void normaliseSubject(char* destination, size_t size, const char* raw) {
    if (size == 0) return;
    const char* p = raw;
    while (*p && belowExclamation(*p))
        ++p;
    if (*p == '\0') {
        std::snprintf(destination, size, "%s", "<None>");
        return;
    }

    // Reply prefixes: "Re:", "Re^2:" and the like, each followed by any blanks.
    for (;;) {
        // p advances only after a complete prefix, so "Really" and "Re^2 x" are left whole.
        const char* q = p;
        if (foldCase(q[0]) != 'r' || foldCase(q[1]) != 'e') break;
        q += 2;
        if (*q == '^') {
            ++q;
            while (isDigit(*q))
                ++q;
        }
        if (*q != ':') break;
        ++q;
        while (*q == ' ' || *q == '\t')
            ++q;
        p = q;
    }

    // A trailing remark "(was: ...)" or "(Re: ...)" ends the subject.
    const char* end = p + std::strlen(p);
    if (*p) {
        // Starting one character in keeps a subject that opens with a parenthesis from being cut
        // to nothing; the check of *p keeps p + 1 inside the string.
        for (const char* open = std::strchr(p + 1, '('); open; open = std::strchr(open + 1, '(')) {
            const char* s = open + 1;
            while (*s == ' ')
                ++s;
            // The character after the word must fit too: "(wash)" and "(re:x)" are ordinary text,
            // while "(was x)", "(re: x)" and "(Re^2: x)" are remarks.
            bool remark = (startsWithIgnoreCase(s, "was") && (s[3] == ':' || s[3] == ' ')) ||
                          (startsWithIgnoreCase(s, "re") &&
                           ((s[2] == ':' && s[3] == ' ') || (s[2] == '^' && s[3] && s[4] == ':')));
            if (remark) {
                end = s - 1;
                break;
            }
        }
    }

    size_t written = 0;
    // One byte is held back for the terminator. Since runs are squeezed, at most one trailing
    // space can remain to be removed below.
    for (const char* c = p; c < end && written + 1 < size;) {
        if (belowExclamation(*c)) {
            destination[written++] = ' ';
            while (c < end && belowExclamation(*c))
                ++c;
        } else {
            destination[written++] = *c++;
        }
    }
    if (written > 0 && destination[written - 1] == ' ') --written;
    destination[written] = '\0';
}

// Tries a parenthesised name, then a quoted one, then the text before '<', and otherwise takes
// everything. A missing closing mark extends the name to the end, and an empty name, as in
// "<a@b>", falls back to the whole value.
void extractAuthorName(char* destination, size_t size, const char* raw) {
    if (size == 0) return;
    const char* start = nullptr;
    size_t length = 0;
    if (const char* open = std::strchr(raw, '(')) {
        start = open + 1;
        const char* close = std::strchr(start, ')');
        length = close ? size_t(close - start) : std::strlen(start);
    } else if (const char* quote = std::strchr(raw, '"')) {
        start = quote + 1;
        const char* closing = std::strchr(start, '"');
        length = closing ? size_t(closing - start) : std::strlen(start);
    } else if (const char* angle = std::strchr(raw, '<')) {
        start = raw;
        length = size_t(angle - raw);
    }
    if (!start || length == 0) {
        start = raw;
        length = std::strlen(raw);
    }
    if (length > size - 1) length = size - 1;
    std::memcpy(destination, start, length);
    destination[length] = '\0';
}

// Skips the first character unchecked, taking it for '<', and stops at '>' or the end: "<a@b>"
// gives "a@b". An empty or overlong id leaves the result unset instead of cut short.
NullableText extractMessageId(const char* raw) {
    NullableText id;
    if (*raw == '\0') return id;
    const char* start = raw + 1;
    const char* close = std::strchr(start, '>');
    size_t length = close ? size_t(close - start) : std::strlen(start);
    if (length > 0 && length <= 32767) id.assign(start, length);
    return id;
}

namespace {

// A scanner with the matching rules of the C library's formatted input for the few directives
// dates need; numbers saturate instead of overflowing.
class DateScanner {
  public:
    explicit DateScanner(const char* text) : p_(text) {}

    bool number(int& value) {
        skipSpace();
        const char* q = p_;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        if (!isDigit(*q)) return false;
        long long n = 0;
        // Testing before multiplying keeps n well within long long while the remaining digits are
        // still consumed. After the clamp, negating cannot overflow either.
        for (; isDigit(*q); ++q)
            if (n < INT_MAX) n = n * 10 + (*q - '0');
        if (n > INT_MAX) n = INT_MAX;
        value = negative ? -int(n) : int(n);
        p_ = q;
        return true;
    }

    // out must hold maximum + 1 bytes. Characters beyond maximum stay unread, so "January" yields
    // "Jan" and the number expected next fails on "uary".
    bool word(char* out, size_t maximum) {
        skipSpace();
        size_t n = 0;
        while (n < maximum && *p_ && !isSpace(*p_))
            out[n++] = *p_++;
        out[n] = '\0';
        return n > 0;
    }

    // Skips no blanks, unlike the other two, so "12 :30" stops at the colon.
    bool literal(char c) {
        if (*p_ != c) return false;
        ++p_;
        return true;
    }

  private:
    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skipSpace() {
        while (isSpace(*p_))
            ++p_;
    }
    const char* p_;
};

// Returns how many values were read before the first mismatch. month is written only once the day
// has been read, so the caller checks the count before using it.
int scanFullDate(const char* text, int& day, char* month, int& year, int& hours, int& minutes,
                 int& seconds) {
    DateScanner scan(text);
    if (!scan.number(day)) return 0;
    if (!scan.word(month, 3)) return 1;
    if (!scan.number(year)) return 2;
    if (!scan.number(hours)) return 3;
    if (!scan.literal(':') || !scan.number(minutes)) return 4;
    if (!scan.literal(':') || !scan.number(seconds)) return 5;
    return 6;
}

} // namespace

// Skips to the first digit, which passes over a weekday. "Mon, 05 Feb 1996 10:20:30" gives day 5,
// month 1, year 96 and the time; day, month and year are required, else the result is -1.
int64_t parseDate(const char* text) {
    while (*text && !isDigit(*text))
        ++text;
    if (*text == '\0') return -1;

    int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    char month[4];
    int fields = scanFullDate(text, day, month, year, hours, minutes, seconds);
    if (fields < 3) return -1;
    // An incomplete time counts as midnight: "10:20" without seconds does not keep its hour.
    if (fields < 6) hours = minutes = seconds = 0;
    // tm_year counts from 1900, so 1996 becomes 96 and a two-digit 96 already means the same year.
    if (year > 1900) year -= 1900;

    for (char* c = month; *c; ++c)
        *c = foldCase(*c);
    static const char months[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    const char* found = std::strstr(months, month);
    // Each name takes three letters, so "feb" at offset 3 gives 1. A name not found counts as
    // January.
    int monthNumber = found ? int(found - months) / 3 : 0;

    std::tm broken{};
    broken.tm_mday = day;
    broken.tm_mon = monthNumber;
    broken.tm_year = year;
    broken.tm_hour = hours;
    broken.tm_min = minutes;
    broken.tm_sec = seconds;
    // Lets mktime decide whether daylight saving applies to this local time. Its own failure value
    // is also -1, which parseHeader treats as no date.
    broken.tm_isdst = -1;
    return int64_t(std::mktime(&broken));
}
