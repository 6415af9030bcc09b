#pragma once
#include <string>
#include <string_view>

// The value of the first header field of that name (any letter case), continuation lines
// joined with one blank and surrounding blanks removed; empty when the header has none.
std::string headerField(std::string_view message, std::string_view name);

// "mail to A, B" or "news to g1,g2", then ": subject": how one queued message is listed.
std::string describeOutgoing(const std::string& kind, std::string_view message);
