/*
 * Checks the alias table directly and then through configuration lines. The table tests fix its
 * visible rules: exact names, replacement in place, the bucket a name falls in and the order of a
 * chain. The line tests feed one line to an empty table and look the name up again, so they rest
 * on the lookup the first tests cover.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/configuration.h"
#include "foundation/owned_string.h"
#include "store/alias_table.h"

namespace {

// A failed lookup gives "none:" and what the string then holds, so one comparison shows both the
// failure and that the string was not touched.
std::string expansionOf(const AliasTable& table, const char* name) {
    OwnedString result("untouched");
    return table.lookup(name, result) ? std::string(result.text())
                                      : "none:" + std::string(result.text());
}

TEST(AliasTable, SecondWinsAndCaseMatters) {
    AliasTable table;
    table.set("joe", "first");
    table.set("Joe", "capital");
    table.set("joe", "second");
    EXPECT_EQ(expansionOf(table, "joe"), "second");
    EXPECT_EQ(expansionOf(table, "Joe"), "capital");
    EXPECT_EQ(expansionOf(table, "JOE"), "none:untouched"); // a failed lookup leaves the string
    EXPECT_EQ(expansionOf(table, "jo"), "none:untouched");
    // Setting "joe" twice must replace the expansion, not add a second link to the chain.
    EXPECT_EQ(table.chainNames(AliasTable::bucketOf("joe")).size(), 1u);
}

TEST(AliasTable, BucketIsTheTwoByteHashModulo97) {
    EXPECT_EQ(AliasTable::bucketOf("a"), 97 % 97);
    EXPECT_EQ(AliasTable::bucketOf("b"), 98 % 97);
    // Only the first two bytes count, the second weighted by 256: 97 + 25088 = 25185, which leaves
    // 62. "abcdef" therefore shares the bucket of "ab".
    EXPECT_EQ(AliasTable::bucketOf("ab"), (97 + 256 * 98) % 97);
    EXPECT_EQ(AliasTable::bucketOf("abcdef"), AliasTable::bucketOf("ab"));
    EXPECT_EQ(AliasTable::bucketOf("\xff\xff"), 0xFFFF % 97);
    EXPECT_EQ(AliasTable::bucketOf(""), 0);
}

TEST(AliasTable, NewNamesArePushedAtTheHeadOfTheirChain) {
    // Names that share bucket 0 with "a" (hash 97).
    std::vector<std::string> sharing;
    // A first letter has at most one matching second letter, so checking the size between first
    // letters is enough to stop at two: "aax" and "czx".
    for (char first = 'a'; first <= 'z' && sharing.size() < 2; ++first)
        for (char second = 'a'; second <= 'z'; ++second)
            if ((first + 256 * second) % 97 == 0) sharing.push_back({first, second, 'x'});
    ASSERT_EQ(sharing.size(), 2u);
    AliasTable table;
    table.set("a", "1");
    table.set(sharing[0].c_str(), "2");
    table.set(sharing[1].c_str(), "3");
    table.set("a", "4"); // an existing name stays where it is
    EXPECT_EQ(table.chainNames(0), (std::vector<std::string>{sharing[1], sharing[0], "a"}));
    EXPECT_EQ(expansionOf(table, "a"), "4");
    EXPECT_EQ(expansionOf(table, sharing[0].c_str()), "2");
    for (int bucket = 1; bucket < AliasTable::bucketCount; ++bucket)
        EXPECT_TRUE(table.chainNames(bucket).empty());
}

TEST(AliasLines, NameThenRestOfLine) {
    // One separator is eaten after the name; a second blank belongs to the expansion, as do
    // trailing blanks. A name without an expansion defines nothing.
    struct Case {
        const char* line;
        const char* name;
        const char* expansion;
    } cases[] = {
        {"joe joe@example.org\n", "joe", "joe@example.org"},
        {"joe=joe@example.org\n", "joe", "joe@example.org"},
        {"joe\tJoe User <joe@example.org>  \n", "joe", "Joe User <joe@example.org>  "},
        {"  joe  a, b\n", "joe", " a, b"},
        {"list a@x, b@y, c@z", "list", "a@x, b@y, c@z"},
        {"joe\n", "joe", "none:untouched"},
        {"joe \n", "joe", "none:untouched"},
        {"# joe x\n", "joe", "none:untouched"},
        {"#joe x\n", "#joe", "none:untouched"},
        {"\n", "", "none:untouched"},
    };
    for (const Case& c : cases) {
        AliasTable table;
        applyAliasLine(c.line, table);
        EXPECT_EQ(expansionOf(table, c.name), c.expansion) << c.line;
    }
}

} // namespace
