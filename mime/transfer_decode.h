#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "mime/entity.h"

// The bytes a body carries once its Content-Transfer-Encoding is undone. Damaged input gives
// what can be read of it: stray characters are skipped, bad escapes kept as they stand.
std::string decodeTransfer(std::string_view body, TransferEncoding encoding);

// The size of the decoded bytes, without decoding base64 (its size follows from the count of
// its characters); other encodings are decoded to count them.
uint64_t decodedSize(std::string_view body, TransferEncoding encoding);
