#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A message record: a 4-byte length, then that many bytes of text. News files and mail folders
// keep the length little-endian; the message files of a reply packet keep it big-endian.

enum class ByteOrder { little, big };

constexpr size_t recordLengthSize = 4;

uint32_t decodeRecordLength(const unsigned char* bytes, ByteOrder order = ByteOrder::little);
void encodeRecordLength(uint32_t length, unsigned char* bytes, ByteOrder order = ByteOrder::little);

// The little-endian 32-bit fields of the store's files.
inline uint32_t decodeLittleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}
inline uint32_t decodeLittleEndian32(const char* bytes) {
    return decodeLittleEndian32(reinterpret_cast<const unsigned char*>(bytes));
}
void appendLittleEndian32(std::string& out, uint32_t value);

// Appends the record of a news article: the length, the text, and a line feed when the text
// does not end with one (counted in the length). Gives the record's size.
size_t appendNewsRecord(std::string& out, std::string_view text);
