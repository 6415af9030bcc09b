#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/object.h"
#include "foundation/shared_string.h"
#include "store/newsgroup.h"
#include "store/nullable_text.h"

// One article or mail message as the lists see it: the few header fields the screens need, where
// its record lies, when it expires and its status letter. Reference counted like every container
// member; a thread list or message list holds the owning reference.
class ArticleHeader : public Object {
  public:
    ArticleHeader() = default;
    KELP_OBJECT_TYPE(ArticleHeader)

    // A group's headers are made together and mostly dropped together: they come from a pool.
    static void* operator new(size_t size);
    static void operator delete(void* header, size_t size);

    // number first: it fills the padding after the base, so the 64-bit offset costs nothing.
    uint32_t number = 0;           // article number in its group (news only)
    ArticleHeader* next = nullptr; // link within a subject group of a thread
    int64_t offset = 0;            // start of the message's record in its file
    SharedString subject;          // normalised
    SharedString author;           // display name of the sender
    NullableText messageId;        // without angle brackets
    NullableText references;       // IDs separated by white space; dropped once threaded
    NullableText newsgroups;       // the Newsgroups value (mail only)
    NullableText to;               // the To value without leading blanks (mail only)
    int32_t expiry = 0;            // seconds since 1970-01-01 00:00 UTC
    uint8_t crossPosted = 0;       // 1 when posted to more than one group
    char status = ' ';             // status letter: ' ' unread, 'R', 'D', 'N', 'O', 'A'
    uint8_t threadFlags = 0;       // display bits owned by the list screens
};

// Bounds of the buffers the header parser normalises into.
constexpr size_t authorBufferSize = 20;
constexpr size_t subjectBufferSize = 128;

// Parses the header lines of a message from the stream's current position up to and including
// the blank line that ends them (or end of file). The arrival time is the file's modification
// time; Newsgroups are looked up in `groups` for the expiry. Number, offset and threadFlags are
// left for the caller. Never fails: missing fields keep their defaults.
//
// With FieldLength::Whole, a Subject or From value that holds encoded words or 8-bit text keeps
// its folded lines and up to wholeFieldSize bytes, so that the lists can decode it when they
// draw it and cut it after decoding (store/ knows no MIME). Cut: every field is cut to its
// buffer, as the index keeps it.
enum class FieldLength { Cut, Whole };
constexpr size_t wholeFieldSize = 2048;
// The file's modification time: the arrival time of every message it holds.
int64_t arrivalTime(std::FILE* file);
std::unique_ptr<ArticleHeader> parseHeader(std::FILE* file, const NewsgroupList& groups,
                                           FieldLength fields = FieldLength::Cut);
// The same with an explicit arrival time, for callers that do not read from a file of their own.
std::unique_ptr<ArticleHeader> parseHeader(std::FILE* file, const NewsgroupList& groups,
                                           int64_t arrival, FieldLength fields = FieldLength::Cut);

// Writes at most size-1 characters of the normalised subject: reply prefixes and a trailing
// "(was: ...)" remark removed, runs of control characters and blanks made one blank.
void normaliseSubject(char* destination, size_t size, const char* raw);
// Writes at most size-1 characters of the display name found in a From value.
void extractAuthorName(char* destination, size_t size, const char* raw);
// The text after the first character up to ">" or the end; null when empty or too long.
NullableText extractMessageId(const char* raw);
// Seconds since 1970 of a date such as "Tue, 5 Jul 1994 13:05:00 GMT" taken as local time
// (the zone written in it is ignored), or -1 when it cannot be read.
int64_t parseDate(const char* text);
