/*
 * Converts bytes in a named charset to UTF-8 with iconv, and settles how text is read when its
 * charset is absent or unusable. decodeCharset has an answer for every input: plain ASCII passes
 * through, then the declared charset is tried through convertToUtf8, then the bytes are tested as
 * UTF-8, and what remains is marked EightBit with its bytes unchanged. Labels go through GMime's
 * name lookup and a local table of supersets before iconv sees them. Each conversion opens its own
 * converter, so no shift state leaks from one text to the next.
 */
#include "mime/charset.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "foundation/text_util.h"
#include "mime/gmime_handle.h"
#include "foundation/utf8.h"

namespace {

// Owns one iconv descriptor. Copying is deleted because two owners would close the same descriptor
// twice; a failed open gives iconv_t(-1), which must not be closed.
struct IconvHandle {
    explicit IconvHandle(const char* from) : cd(iconv_open("UTF-8", from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd != iconv_t(-1); }
    iconv_t cd;
};

// Names as the converter knows them. Mail labels text with the narrower of two charsets more
// often than not, so the superset reads the same text and the extra characters too.
std::string converterName(const char* charset) {
    ensureMimeLibrary();
    std::string name = g_mime_charset_iconv_name(charset);
    struct Superset {
        const char* label;
        const char* reading;
    };
    static const Superset supersets[] = {
        {"iso-8859-1", "WINDOWS-1252"},
        {"iso8859-1", "WINDOWS-1252"},
        {"latin1", "WINDOWS-1252"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"euc-cn", "GB18030"},
        {"ks_c_5601-1987", "CP949"},
        {"euc-kr", "CP949"},
        {"shift_jis", "CP932"},
        {"sjis", "CP932"},
        {"big5", "BIG5-HKSCS"},
    };
    // Both the library's name and the label as written are compared, since the lookup may already
    // have turned a listed label into another spelling.
    for (const Superset& s : supersets)
        if (equalsIgnoreCase(name.c_str(), s.label) || equalsIgnoreCase(charset, s.label))
            return s.reading;
    return name;
}

bool isUtf8Label(const char* charset) {
    return equalsIgnoreCase(charset, "utf-8") || equalsIgnoreCase(charset, "utf8");
}

bool isAsciiLabel(const char* charset) {
    return equalsIgnoreCase(charset, "us-ascii") || equalsIgnoreCase(charset, "ascii") ||
           equalsIgnoreCase(charset, "ansi_x3.4-1968");
}

// Charsets whose text is all 7-bit bytes yet not ASCII.
bool isSevenBitCharset(const char* charset) {
    return equalsIgnoreCase(charset, "utf-7") || equalsIgnoreCase(charset, "hz-gb-2312") ||
           startsWithIgnoreCase(charset, "iso-2022");
}

} // namespace

bool convertToUtf8(std::string_view text, const char* charset, std::string& out) {
    if (!charset || !*charset) return false;
    if (isUtf8Label(charset)) {
        out = repairUtf8(text);
        return true;
    }
    IconvHandle converter(converterName(charset).c_str());
    if (!converter.ok()) return false;
    std::string result;
    result.reserve(text.size() + text.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // iconv moves `in` and `inLeft` past what it consumed, so after E2BIG the next pass goes
        // on from there with an empty buffer.
        size_t done = iconv(converter.cd, &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer, size_t(outPtr - buffer));
        if (done != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // An ill-formed or cut sequence: one byte becomes U+FFFD and the state starts afresh.
        result += replacementCharacter;
        ++in;
        --inLeft;
        iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Stateful charsets end in their initial shift state.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(converter.cd, nullptr, nullptr, &outPtr, &outLeft);
    result.append(buffer, size_t(outPtr - buffer));
    out = std::move(result);
    return true;
}

DecodedText decodeCharset(std::string_view text, const char* charset) {
    DecodedText decoded;
    // Such text looks like ASCII but must still be converted: in UTF-7 the bytes "+AOk-" stand for
    // one é.
    bool declared7 = charset && *charset && isSevenBitCharset(charset);
    if (isAscii(text) && !declared7) {
        decoded.text = text;
        return decoded;
    }
    // With an ASCII label, text that gets here holds a byte above 0x7F, so the label is wrong and
    // the UTF-8 test decides instead.
    bool declared = charset && *charset && !isAsciiLabel(charset);
    if (declared && convertToUtf8(text, charset, decoded.text)) return decoded;
    if (isValidUtf8(text)) {
        decoded.text = text;
        return decoded;
    }
    decoded.text = text;
    decoded.form = TextForm::EightBit;
    return decoded;
}
