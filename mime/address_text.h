#pragma once
#include <string>
#include <string_view>

// Address fields (From, To, Cc, Reply-To) between their form on the wire and the form a user
// edits: names decoded to UTF-8 and quoted where a comma or other special would split them.

// The list with its encoded words decoded; text without "=?" is returned unchanged.
std::string decodeAddressList(std::string_view raw);
// The list with every non-ASCII name (or comment) written as RFC 2047 words; ASCII text is
// returned unchanged. Line breaks in the input never survive as line breaks.
std::string encodeAddressList(std::string_view utf8);
