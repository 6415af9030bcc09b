#pragma once
#include <string>
#include <string_view>

#include "mime/charset.h"

// Header field text as the user reads it: folded lines joined, RFC 2047 encoded words decoded
// (any charset, adjacent words joined), raw 8-bit text kept as UTF-8 where it is valid UTF-8 and
// otherwise left EightBit. The result is always one line.

// False for text that is printed as it stands: ASCII without "=?" and without line breaks.
bool needsHeaderDecoding(std::string_view raw);
DecodedText decodeHeaderText(std::string_view raw);
// The text with every line break that continues a folded field removed (RFC 5322 unfolding).
std::string unfoldHeader(std::string_view raw);
// True when the decoded subject starts with "Re:" in any case.
bool hasReplyPrefix(std::string_view decodedSubject);
