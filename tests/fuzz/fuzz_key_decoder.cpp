// The key decoder takes whatever bytes the terminal sends; the first byte picks the mode and
// how the rest is split into reads, with the escape delay expiring between them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/key_decoder.h"
#include "ui/keys.h"

namespace {
// A key without a character, or a character that is neither a control nor a surrogate.
bool isKeyCode(int key) {
    if (key > 0 && key <= 0x1FF) return true;
    int c = key - KEY_UNICODE;
    return c >= 0xA0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    KeyDecoder decoder((data[0] & 1) != 0);
    size_t chunk = (data[0] >> 1) % 8 + 1;
    for (size_t at = 1; at < size; at += chunk) {
        size_t n = at + chunk <= size ? chunk : size - at;
        decoder.feed(data + at, n);
        if (data[at] & 0x80) decoder.expire();
        while (int key = decoder.next())
            if (!isKeyCode(key)) std::abort();
    }
    decoder.expire();
    while (int key = decoder.next())
        if (!isKeyCode(key)) std::abort();
    if (decoder.holding()) std::abort();
    return 0;
}
