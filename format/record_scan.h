#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "format/message_record.h"

// The records of a file of message records held in memory. The walk ends at the end of the
// data, at an end mark (a length of zero or less) or at a record cut short; what it did not
// read as whole records starts at `tail`, so that a rewrite can keep it as it was.
struct RecordScan {
    struct Record {
        size_t offset; // of the text, just after the length field
        size_t length;
    };
    std::vector<Record> records;
    size_t tail = 0;
};

RecordScan scanRecords(std::string_view data, ByteOrder order);
