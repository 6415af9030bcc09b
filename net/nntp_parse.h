#pragma once
#include <cstdint>
#include <string_view>

// The numbers of a 211 answer to GROUP: "count low high group".
struct NntpGroupRange {
    uint64_t count = 0, low = 0, high = 0;
};
bool parseGroupRange(std::string_view text, NntpGroupRange& range);

// The article number and Message-ID of an overview line: "number TAB subject TAB from TAB
// date TAB message-id TAB ...". The Message-ID is empty when the line ends before it.
bool parseOverviewLine(std::string_view line, uint64_t& number, std::string_view& messageId);
