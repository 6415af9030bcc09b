#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "mail/message_span.h"
#include "store/user_profile.h"

// Pieces of every outgoing message's text: the stamp, values taken from a stored message,
// quoting, References and the signature.

struct StampFields {
    std::string user;
    std::string host;
    Setting organization;
    Setting replyTo;
    static StampFields of(const UserProfile& profile);
};

// h = rotl(h, 5) + h + c over the bytes of the user name, modulo 2^32.
uint32_t userNameHash(const std::string& user);
// The twelve identifier characters of a Message-ID: time, name hash and a 15-bit random value.
std::string messageIdCharacters(uint32_t now, uint32_t nameHash, int random);
// Date (English names, the zone offset in force at that moment), Organization, Reply-To and
// Message-ID lines, each ending in a newline.
std::string stampText(const StampFields& fields, std::time_t now, int random);
// The stamp for this moment with the next value of the seeded C generator.
bool writeStamp(std::FILE* out, const UserProfile& profile);

// The value of the first header line of the message named `name` (with its colon, as "Cc:"),
// with folded continuation lines kept after a newline; nullopt when there is none.
std::optional<std::string> headerValue(const MessageSpan& message, const char* name);

// The addresses of a From or Reply-To value, each preceded by one blank.
std::string extractAddresses(const std::string& value);

// Writes the body of the message, each line after the prefix (none when null).
bool quoteBody(const MessageSpan& message, std::FILE* out, const char* prefix);

// "References:" with the answered message's References (cut to its first reference when it
// and the Message-ID exceed 240 characters) and " <id>".
void writeReferences(std::FILE* out, const std::optional<std::string>& references,
                     const std::string& messageId);

// Copies the signature file, when one is set and readable.
void appendSignature(std::FILE* out, const Setting& signature);

// The From value begins with the user name, compared over its length ignoring case.
bool isOwnArticle(const std::optional<std::string>& from, const Setting& user);
