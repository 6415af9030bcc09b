// A reply file or packet message file of arbitrary bytes, read as kelp-send reads it: its
// records in either byte order, and each one's listing line. The records must lie inside the
// data, one after the other, and the tail start where they end.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "format/record_scan.h"
#include "online/outgoing_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        RecordScan scan = scanRecords(bytes, order);
        size_t expected = recordLengthSize;
        for (const RecordScan::Record& record : scan.records) {
            if (record.offset != expected || record.length == 0 || record.length > size ||
                record.offset + record.length > size)
                std::abort();
            std::string_view text = bytes.substr(record.offset, record.length);
            for (const char* kind : {"mail", "news"})
                for (char c : describeOutgoing(kind, text))
                    if ((unsigned char)c < 0x20) std::abort();
            expected = record.offset + record.length + recordLengthSize;
        }
        if (scan.tail != expected - recordLengthSize || scan.tail > size) std::abort();
    }
    return 0;
}
