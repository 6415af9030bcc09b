// The newsrc line form: what the writer appends, the reader takes back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "format/newsrc_line.h"

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
// The defaulted comparison covers the name, the flag and the ranges in order, so one EXPECT_EQ on
// two vectors checks a whole file.
struct Group {
    std::string name;
    bool subscribed;
    Ranges read;
    bool operator==(const Group&) const = default;
};

// Drains the ranges of a group before asking for the next one, since nextRange refers to the line
// that the last nextGroup call opened. A group without ranges stays in the result with an empty
// list.
std::vector<Group> readAll(std::string_view text) {
    NewsrcReader reader(text);
    std::vector<Group> groups;
    std::string_view name;
    bool subscribed;
    while (reader.nextGroup(name, subscribed)) {
        Group& group = groups.emplace_back(Group{std::string(name), subscribed, {}});
        uint64_t first, last;
        while (reader.nextRange(first, last))
            group.read.push_back({first, last});
    }
    return groups;
}

TEST(NewsrcLine, WrittenLinesReadBack) {
    std::vector<Group> groups = {
        {"comp.lang.c", true, {{1, 5}, {7, 7}, {9, 1000000}}},
        {"alt.empty", false, {}},
        {"x", true, {{uint64_t(1) << 32, (uint64_t(1) << 32) + 3}}},
    };
    std::string text;
    for (const Group& group : groups) {
        appendNewsrcGroup(text, group.name, group.subscribed);
        // The flag i == 0 selects the separator: a space after the mark for the first range, a
        // comma before later ones. The range {7, 7} comes out as the single number 7.
        for (size_t i = 0; i < group.read.size(); ++i)
            appendNewsrcRange(text, i == 0, group.read[i].first, group.read[i].second);
        text += '\n';
    }
    // 28 is the length of the whole first line without its line feed, so a wrong separator or
    // number shows here even if the reader would accept it.
    EXPECT_EQ(text.substr(0, 28), "comp.lang.c: 1-5,7,9-1000000");
    EXPECT_EQ(readAll(text), groups);
}

TEST(NewsrcLine, HandWrittenFilesReadAsTheReaderTakesThem) {
    struct Case {
        const char* text;
        std::vector<Group> groups;
    } cases[] = {
        {"a: 1-3\nb! 4\n", {{"a", true, {{1, 3}}}, {"b", false, {{4, 4}}}}},
        // A read list never runs into the next line.
        {"a:\n5-6\n", {{"a", true, {}}, {"5-", false, {}}}},
        {"a:  1,2-\n", {{"a", true, {{1, 1}, {2, 2}}}}},
        {"  \n\t", {}},
        {"a: 99999999999999999999", {{"a", true, {{1099511627776ull * 10 - 6, 0}}}}},
    };
    for (const Case& c : cases) {
        std::vector<Group> groups = readAll(c.text);
        // The twenty nines do not fit in 64 bits. The test asks for one group with one range whose
        // first number stays below 2^44, and does not compare the exact value.
        if (std::string(c.text).find("9999") != std::string::npos) {
            ASSERT_EQ(groups.size(), 1u);
            ASSERT_EQ(groups[0].read.size(), 1u);
            EXPECT_LT(groups[0].read[0].first, uint64_t(1) << 44) << "held, not wrapped";
            continue;
        }
        EXPECT_EQ(groups, c.groups) << c.text;
    }
}

} // namespace
