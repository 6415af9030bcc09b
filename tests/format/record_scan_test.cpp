// Reading the records of a reply file or packet message file held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/record_scan.h"

namespace {

// The bytes go through the (pointer, count) constructor since a length field contains zero bytes,
// which would end a C string early.
std::string field(uint32_t length, ByteOrder order) {
    unsigned char bytes[4];
    encodeRecordLength(length, bytes, order);
    return std::string(reinterpret_cast<char*>(bytes), 4);
}

// Joins records with nothing between them: "first\n" and "second one\n" give 4 + 6 + 4 + 11 = 25
// bytes.
std::string records(const std::vector<std::string>& texts, ByteOrder order) {
    std::string out;
    for (const std::string& text : texts)
        out += field(uint32_t(text.size()), order) + text;
    return out;
}

TEST(RecordScan, WholeRecordsAndWhatFollowsThem) {
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        const std::string two = records({"first\n", "second one\n"}, order);
        const struct {
            const char* what;
            std::string data;
            std::vector<std::string> texts;
            // Offset of the first byte that belongs to no whole record. With the two records in
            // front it is 25; a first record that is already cut short gives 0.
            size_t tail;
        } cases[] = {
            {"empty", "", {}, 0},
            {"two records", two, {"first\n", "second one\n"}, two.size()},
            // The walk ends at an end mark, a cut length field or a record cut short; the tail
            // keeps those bytes for a rewrite.
            {"end mark", two + field(0, order) + "junk", {"first\n", "second one\n"}, two.size()},
            {"negative length",
             two + field(0x80000000u, order),
             {"first\n", "second one\n"},
             two.size()},
            {"cut length", two + "\x01\x02", {"first\n", "second one\n"}, two.size()},
            {"record cut short",
             two + field(100, order) + "short",
             {"first\n", "second one\n"},
             two.size()},
            {"length beyond the data", field(5, order) + "abcd", {}, 0},
            {"length to the last byte", field(4, order) + "abcd", {"abcd"}, 8},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (order == ByteOrder::big ? " (big)" : " (little)"));
            // A record counts when its length reaches exactly to the last byte: length 4 before
            // "abcd" ends at 8 and is taken, length 5 is not.
            RecordScan scan = scanRecords(c.data, order);
            std::vector<std::string> texts;
            for (const RecordScan::Record& record : scan.records)
                texts.push_back(c.data.substr(record.offset, record.length));
            EXPECT_EQ(texts, c.texts);
            EXPECT_EQ(scan.tail, c.tail);
        }
    }
}

// The text has 10 bytes, stored as 00 00 00 0A. Read in little order that is 0x0A000000, about 167
// million, far beyond the data, so the walk stops before the first record.
TEST(RecordScan, TheOtherByteOrderReadsAsDamage) {
    std::string big = records({"a message\n"}, ByteOrder::big);
    RecordScan scan = scanRecords(big, ByteOrder::little);
    EXPECT_TRUE(scan.records.empty());
    EXPECT_EQ(scan.tail, 0u);
}

} // namespace
