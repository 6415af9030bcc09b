// The reading view on arbitrary message bytes: structure, transfer decoding, charsets, header
// words and HTML text. Every part's range must lie inside the message and decode.
#include <cstdint>
#include <string>
#include <string_view>

#include "mime/charset.h"
#include "mime/header_text.h"
#include "mime/html_text.h"
#include "mime/message_view.h"
#include "foundation/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MessageView view = viewMessage(bytes);
    if (view.bodyStart > view.text.size()) __builtin_trap();
    for (const MessagePart& part : view.parts) {
        if (part.bodyBegin > part.bodyEnd || part.bodyEnd > size) __builtin_trap();
        partContent(bytes, part);
    }
    for (size_t i = 1; i < view.eightBit.size(); ++i)
        if (view.eightBit[i].begin < view.eightBit[i - 1].end) __builtin_trap();

    DecodedText header = decodeHeaderText(bytes);
    if (header.text.find('\n') != std::string::npos) __builtin_trap();
    if (header.form == TextForm::Utf8 && !isValidUtf8(header.text)) __builtin_trap();
    htmlToText(bytes);

    // The first line names a charset for the rest.
    size_t line = bytes.find('\n');
    if (line != std::string_view::npos && line < 40) {
        std::string charset(bytes.substr(0, line));
        DecodedText text = decodeCharset(bytes.substr(line + 1), charset.c_str());
        (void)text;
    }
    size_t cut = utf8CutLength(bytes, size / 2);
    if (cut > size / 2) __builtin_trap();
    return 0;
}
