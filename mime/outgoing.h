#pragma once
#include <string>
#include <string_view>

// Helpers for text that leaves the program: RFC 2047 words for header values, RFC 5322
// folding, and the MIME header lines of a plain-text body.

// Unstructured text (a Subject) with every non-ASCII word as an encoded word; ASCII text is
// returned unchanged. The input is UTF-8; the words are UTF-8 unless `charset` names another.
std::string encodeHeaderText(std::string_view utf8, const char* charset = nullptr);
// The display-name part of an address, quoted or encoded as a phrase needs.
std::string encodeHeaderPhrase(std::string_view utf8, const char* charset = nullptr);
// A whole field "Name: value" folded before blanks so that lines keep to 78 bytes where the
// text allows; continuation lines start with the blank. No trailing newline is added.
std::string foldHeaderLine(std::string_view field);

enum class BodyCharset { Ascii, Utf8, Latin1 };
// ISO-8859-1 only when asked for and every character of the UTF-8 text has a place in it.
BodyCharset chooseBodyCharset(std::string_view utf8Body, bool latin1Asked);
// The UTF-8 text in ISO-8859-1; false when a character does not fit (out is then unchanged).
bool utf8ToLatin1(std::string_view utf8, std::string& out);
// MIME-Version, Content-Type and Content-Transfer-Encoding lines, each ending in '\n';
// nothing for an ASCII body.
std::string bodyMimeHeaders(BodyCharset charset);
