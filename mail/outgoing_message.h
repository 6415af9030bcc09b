#pragma once
#include <string>
#include <string_view>

struct UserProfile;

// How composed text leaves the program. Text from a UTF-8 editor is labelled and encoded for
// what it holds; 8-bit text (any text outside UTF-8 composition, and text that is not UTF-8)
// keeps the ISO-8859-1 label it always had.
struct OutgoingCharset {
    bool utf8 = false;   // the editor gives UTF-8
    bool latin1 = false; // ISO-8859-1 is preferred where every character fits
    static OutgoingCharset of(const UserProfile& profile);
};

// The MIME-Version, Content-Type and Content-Transfer-Encoding lines the body needs, or none.
std::string bodyMimeLines(std::string_view body, OutgoingCharset charset);

// The composed message (header tidied, MIME lines added) as it is sent: non-ASCII header text
// as RFC 2047 words, long header lines folded, and an ISO-8859-1 body converted. A message
// that is all ASCII, or composed outside UTF-8, is returned unchanged.
std::string outgoingMessage(std::string_view composed, OutgoingCharset charset);
