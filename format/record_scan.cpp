/*
 * Walks length-prefixed records and notes where each text lies, without copying any.
 */
#include "format/record_scan.h"

RecordScan scanRecords(std::string_view data, ByteOrder order) {
    RecordScan scan;
    size_t position = 0;
    while (data.size() - position >= recordLengthSize) {
        auto field = reinterpret_cast<const unsigned char*>(data.data() + position);
        int32_t length = int32_t(decodeRecordLength(field, order));
        // The loop condition keeps the subtraction from wrapping. Breaking before position moves
        // leaves tail at the length field of the record refused.
        if (length <= 0 || size_t(length) > data.size() - position - recordLengthSize) break;
        scan.records.push_back({position + recordLengthSize, size_t(length)});
        position += recordLengthSize + size_t(length);
    }
    scan.tail = position;
    return scan;
}
