/*
 * Converts 32-bit lengths to and from four bytes in either order, and builds news records with
 * them.
 */
#include "format/message_record.h"

uint32_t decodeRecordLength(const unsigned char* bytes, ByteOrder order) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Little-endian gives byte 0 the lowest bits, big-endian the highest: 258 is 02 01 00 00
        // in the first and 00 00 01 02 in the second.
        int shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
        value |= uint32_t(bytes[i]) << shift;
    }
    return value;
}

void encodeRecordLength(uint32_t length, unsigned char* bytes, ByteOrder order) {
    for (int i = 0; i < 4; ++i) {
        int shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
        bytes[i] = static_cast<unsigned char>(length >> shift & 0xFF);
    }
}

void appendLittleEndian32(std::string& out, uint32_t value) {
    unsigned char bytes[4];
    encodeRecordLength(value, bytes, ByteOrder::little);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

size_t appendNewsRecord(std::string& out, std::string_view text) {
    // An empty text becomes a lone line feed, so a length of 0, which scanRecords takes as an end
    // mark, is not written for it. "ab" gets length 3 and the result is 7.
    bool newline = text.empty() || text.back() != '\n';
    size_t length = text.size() + (newline ? 1 : 0);
    appendLittleEndian32(out, uint32_t(length));
    out.append(text);
    if (newline) out += '\n';
    return recordLengthSize + length;
}
