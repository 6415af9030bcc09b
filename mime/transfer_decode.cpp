/*
 * Undoes base64, quoted-printable and uuencode through GMime, and tells how large the result is.
 * Identity bodies, and uuencoded ones with no begin line, are copied out without using the
 * library. decodedSize works out base64 by arithmetic and calls decodeTransfer for
 * quoted-printable and uuencode, so those cost a full decode.
 */
#include "mime/transfer_decode.h"

#include <gmime/gmime.h>

#include <cstring>

#include "mime/gmime_handle.h"

namespace {

GMimeContentEncoding libraryEncoding(TransferEncoding encoding) {
    switch (encoding) {
    case TransferEncoding::Base64:
        return GMIME_CONTENT_ENCODING_BASE64;
    case TransferEncoding::QuotedPrintable:
        return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    case TransferEncoding::UuEncode:
        return GMIME_CONTENT_ENCODING_UUENCODE;
    case TransferEncoding::Identity:
        break;
    }
    return GMIME_CONTENT_ENCODING_DEFAULT;
}

// The begin line of uuencoded data is the decoder's to find; a body without one decodes to
// nothing, so it is shown as it stands.
bool hasUuBegin(std::string_view body) {
    // Counts only at the start of a line, so "begin " in the middle of a sentence is no match.
    return body.starts_with("begin ") || body.find("\nbegin ") != std::string_view::npos;
}

} // namespace

std::string decodeTransfer(std::string_view body, TransferEncoding encoding) {
    if (encoding == TransferEncoding::Identity) return std::string(body);
    if (encoding == TransferEncoding::UuEncode && !hasUuBegin(body)) return std::string(body);
    ensureMimeLibrary();
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, libraryEncoding(encoding));
    std::string out;
    constexpr size_t chunk = 64 * 1024;
    for (size_t at = 0;;) {
        size_t step = std::min(chunk, body.size() - at);
        // A body of 100000 bytes goes as a step of 65536 and a flush of 34464; an empty one as a
        // flush of nothing.
        bool last = at + step == body.size();
        size_t room = g_mime_encoding_outlen(&state, step) + 16;
        size_t used = out.size();
        out.resize(used + room);
        // The state carries an unfinished group from one chunk to the next; the flush ends the
        // decoding, so it must wait for the last chunk.
        size_t made = last ? g_mime_encoding_flush(&state, body.data() + at, step, &out[used])
                           : g_mime_encoding_step(&state, body.data() + at, step, &out[used]);
        out.resize(used + made);
        at += step;
        if (last) break;
    }
    return out;
}

uint64_t decodedSize(std::string_view body, TransferEncoding encoding) {
    if (encoding == TransferEncoding::Identity) return body.size();
    if (encoding != TransferEncoding::Base64) return decodeTransfer(body, encoding).size();
    // Line breaks and blanks carry no data; padding at the end stands for missing bytes.
    uint64_t breaks = 0;
    for (const char* p = body.data(); (p = static_cast<const char*>(std::memchr(
                                           p, '\n', size_t(body.data() + body.size() - p))));
         ++p)
        ++breaks;
    // Padding stays among the carriers until the end: "TWE=" and a newline have 5 - 1 = 4 carriers
    // and 1 padding, giving 4 / 4 * 3 - 1 = 2 bytes.
    uint64_t carriers = body.size() - breaks;
    size_t end = body.size();
    uint64_t padding = 0;
    while (end > 0) {
        char c = body[end - 1];
        if (c == '\n') {
            --end;
        } else if (c == ' ' || c == '\t') {
            --end;
            --carriers;
        } else if (c == '=') {
            --end;
            ++padding;
        } else {
            break;
        }
    }
    if (body.find('\r') != std::string_view::npos) {
        uint64_t returns = 0;
        for (char c : body.substr(0, end))
            returns += c == '\r';
        carriers -= returns;
    }
    uint64_t quads = carriers / 4 * 3;
    // A lone "=" has no full group but 1 padding; the unsigned subtraction would wrap round
    // without this test.
    return quads > padding ? quads - padding : 0;
}
