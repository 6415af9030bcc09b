/*
 * Reduces HTML to plain text in a single pass, without building a tree. htmlToText takes comments,
 * tags and character references in turn and hands the remaining characters to a TextBuilder, which
 * collapses white space and assembles lines. Block tags break the line both where they open and
 * where they close, so "<p>a</p><p>b</p>" gives "a", an empty line and "b". The input must already
 * be UTF-8 or ASCII-compatible, since markup is matched byte by byte and references are written
 * out as UTF-8.
 */
#include "mime/html_text.h"

#include <cstdint>
#include <cstdlib>

#include "foundation/text_util.h"
#include "foundation/utf8.h"

namespace {

struct Entity {
    const char* name;
    char32_t codePoint;
};
// Names are matched with case, as "auml" and "Auml" are different letters.
const Entity entities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bull", 0x2022},  {"euro", 0x20AC},
    {"pound", 0xA3},   {"yen", 0xA5},      {"cent", 0xA2},    {"sect", 0xA7},    {"deg", 0xB0},
    {"middot", 0xB7},  {"times", 0xD7},    {"divide", 0xF7},  {"shy", 0xAD},     {"auml", 0xE4},
    {"ouml", 0xF6},    {"uuml", 0xFC},     {"Auml", 0xC4},    {"Ouml", 0xD6},    {"Uuml", 0xDC},
    {"szlig", 0xDF},   {"eacute", 0xE9},   {"egrave", 0xE8},  {"agrave", 0xE0},  {"aacute", 0xE1},
    {"ccedil", 0xE7},  {"ntilde", 0xF1},   {"oacute", 0xF3},  {"iacute", 0xED},  {"uacute", 0xFA},
    {"Eacute", 0xC9},  {"aring", 0xE5},    {"Aring", 0xC5},   {"oslash", 0xF8},  {"aelig", 0xE6},
};

// Only `tag` is folded, so `name` must be in lower case.
bool nameIs(std::string_view tag, const char* name) {
    size_t n = std::char_traits<char>::length(name);
    if (tag.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (foldCase(tag[i]) != name[i]) return false;
    return true;
}

bool isBlockTag(std::string_view tag) {
    static const char* const blocks[] = {
        "br", "p",  "div", "tr",         "li",      "h1",     "h2",     "h3",
        "h4", "h5", "h6",  "blockquote", "table",   "ul",     "ol",     "pre",
        "hr", "dt", "dd",  "section",    "article", "header", "footer", "title"};
    for (const char* name : blocks)
        if (nameIs(tag, name)) return true;
    return false;
}

// Decodes the reference at html[i] ('&'); returns the bytes it took, 0 when it is none.
size_t decodeReference(std::string_view html, size_t i, std::string& out) {
    // The search covers 14 bytes counted from the '&', so a name may have 12 characters at most
    // and a stray '&' costs no long scan.
    size_t semi = html.substr(i, 14).find(';');
    if (semi == std::string_view::npos) return 0;
    semi += i;
    std::string_view name = html.substr(i + 1, semi - i - 1);
    if (name.size() > 1 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        // strtoul needs a terminated string, hence the copy. For "&#x41;" the digits are "41" in
        // base 16, which appends "A" and returns 6.
        std::string digits(name.substr(hex ? 2 : 1));
        if (digits.empty()) return 0;
        char* end = nullptr;
        unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // A leftover character means this is no number; returning 0 makes the caller print the '&'
        // as it stands.
        if (*end) return 0;
        appendUtf8(out, value == 0 || value > 0x10FFFF ? char32_t(0xFFFD) : char32_t(value));
        return semi - i + 1;
    }
    for (const Entity& e : entities)
        if (name == e.name) {
            appendUtf8(out, e.codePoint);
            return semi - i + 1;
        }
    return 0;
}

// The '>' that ends the tag at html[i], passing over quoted attribute values; a quote that
// never closes is taken as a plain character.
size_t tagEnd(std::string_view html, size_t i) {
    // The fallback for a quote that never closes. In <a title="x>y"> this is the '>' inside the
    // value, while the loop below skips the quoted text and returns the last one.
    size_t plain = html.find('>', i);
    if (plain == std::string_view::npos) return plain;
    for (size_t k = i + 1; k < html.size(); ++k) {
        char c = html[k];
        if (c == '>') return k;
        // A quote opens a value only right after '=', so an apostrophe elsewhere in a tag does not
        // hide its '>'.
        if ((c == '"' || c == '\'') && k > 0 && html[k - 1] == '=') {
            size_t close = html.find(c, k + 1);
            if (close == std::string_view::npos) return plain;
            k = close;
        }
    }
    return plain;
}

// Gathers the current line in line_ and finished lines in out_. A run of white space is only
// remembered in pendingSpace_ and written before the next visible character, so lines neither
// start nor end with collapsed blanks.
class TextBuilder {
  public:
    void text(char c, bool preformatted) {
        if (!preformatted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            pendingSpace_ = !line_.empty();
            return;
        }
        if (c == '\r') return;
        if (c == '\n') {
            breakLine();
            return;
        }
        if (pendingSpace_) line_ += ' ';
        pendingSpace_ = false;
        line_ += c;
    }
    void append(const std::string& bytes) {
        // Passed as preformatted so that the space in "* " or a decoded "&#32;" is kept rather
        // than collapsed.
        for (char c : bytes)
            text(c, true);
    }
    void breakLine() {
        pendingSpace_ = false;
        if (line_.empty()) {
            // A break on an empty line adds at most one blank line, and none at the top of the
            // text, however many block tags follow each other.
            if (!out_.empty() && !out_.ends_with("\n\n")) out_ += '\n';
            return;
        }
        out_ += line_;
        out_ += '\n';
        line_.clear();
    }
    std::string finish() {
        breakLine();
        while (out_.ends_with("\n"))
            out_.pop_back();
        // Moves the text out, so the builder is used up after this call.
        return std::move(out_);
    }

  private:
    std::string out_, line_;
    bool pendingSpace_ = false;
};

} // namespace

std::string htmlToText(std::string_view html) {
    TextBuilder builder;
    // A flag and not a depth: the first </pre> ends preformatted text even when several were
    // opened.
    bool pre = false;
    for (size_t i = 0; i < html.size();) {
        char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {
                size_t end = html.find("-->", i + 4);
                // A comment that never closes takes the rest of the input with it.
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            size_t end = tagEnd(html, i);
            if (end == std::string_view::npos) break;
            std::string_view tag = html.substr(i + 1, end - i - 1);
            bool closing = !tag.empty() && tag[0] == '/';
            if (closing) tag.remove_prefix(1);
            size_t nameEnd = 0;
            // Stopping at '/' as well makes "<br/>" yield the name "br".
            while (nameEnd < tag.size() && tag[nameEnd] != ' ' && tag[nameEnd] != '\t' &&
                   tag[nameEnd] != '\n' && tag[nameEnd] != '/' && tag[nameEnd] != '\r')
                ++nameEnd;
            std::string_view name = tag.substr(0, nameEnd);
            i = end + 1;
            if (!closing &&
                (nameIs(name, "script") || nameIs(name, "style") || nameIs(name, "head"))) {
                // Everything up to the matching end tag is not text.
                std::string lowered(name);
                for (char& ch : lowered)
                    ch = foldCase(ch);
                std::string closer = "</" + lowered;
                size_t close = i;
                for (;; ++close) {
                    close = html.find("</", close);
                    if (close == std::string_view::npos) break;
                    std::string_view candidate = html.substr(close, closer.size());
                    // Compares as many characters as the name has, ignoring case, so "</SCRIPT >"
                    // closes "<script>". The substr(2) cannot run out of range because `close`
                    // points at "</".
                    if (nameIs(candidate.substr(2), lowered.c_str())) break;
                }
                // Without an end tag the rest is script, style or head content and is left out.
                if (close == std::string_view::npos) break;
                size_t after = html.find('>', close);
                i = after == std::string_view::npos ? html.size() : after + 1;
                continue;
            }
            if (nameIs(name, "pre")) pre = !closing;
            if (isBlockTag(name)) builder.breakLine();
            if (!closing && nameIs(name, "li")) builder.append("* ");
            continue;
        }
        if (c == '&') {
            std::string decoded;
            if (size_t used = decodeReference(html, i, decoded)) {
                builder.append(decoded);
                i += used;
                continue;
            }
        }
        // Also takes a '&' that begins no known reference, which then appears literally.
        builder.text(c, pre);
        ++i;
    }
    return builder.finish();
}
