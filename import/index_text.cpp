/*
 * Turns raw Subject and From values into the short texts of an index entry, decoding encoded words
 * first where needed and then running the matching extractor.
 */
#include "import/index_text.h"

#include <vector>

#include "foundation/utf8.h"
#include "mime/charset.h"
#include "mime/header_text.h"
#include "store/article_header.h"

namespace {

using Extract = void (*)(char*, size_t, const char*);

// The extractor must put a terminating zero within size bytes, since the returned string is built
// up to it.
std::string fixedBuffer(Extract extract, size_t size, const char* text) {
    char small[subjectBufferSize];
    std::vector<char> large(size > sizeof small ? size : 0);
    char* buffer = large.empty() ? small : large.data();
    extract(buffer, size, text);
    return buffer;
}

// Decoded text is taken whole and then cut to the limit at a character boundary.
std::string indexText(const std::string& raw, Extract extract, size_t bufferSize, bool trimBlank) {
    if (!needsHeaderDecoding(raw)) return fixedBuffer(extract, bufferSize, raw.c_str());
    DecodedText decoded = decodeHeaderText(raw);
    if (decoded.form == TextForm::EightBit)
        return fixedBuffer(extract, bufferSize, decoded.text.c_str());
    // The buffer holds the whole decoded text, so the extractor has no need to cut; the cut comes
    // next, between characters.
    std::string text = fixedBuffer(extract, decoded.text.size() + 1, decoded.text.c_str());
    text.resize(utf8CutLength(text, bufferSize - 1));
    // The cut may fall just behind a blank.
    if (trimBlank && !text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

std::string indexSubject(const std::string& rawSubject) {
    return indexText(rawSubject, normaliseSubject, subjectBufferSize, true);
}

std::string indexAuthor(const std::string& rawFrom) {
    return indexText(rawFrom, extractAuthorName, authorBufferSize, false);
}
