#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "news/search_pattern.h"
#include "news/search_text.h"
#include "store/article_header.h"
#include "store/error_report.h"

namespace {

class ErrorRecorder : public ErrorReport {
  public:
    void showError(const char* text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// Message records in one temporary file, found by their offsets.
class RecordFile {
  public:
    RecordFile() {
        path = (std::filesystem::temp_directory_path() /
                ("kelp-search-text-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
    }
    ~RecordFile() { std::remove(path.c_str()); }
    // Appends a record; its length field may claim more or fewer bytes than follow.
    const ArticleHeader& add(const std::string& text, int64_t claimed = -1) {
        const ArticleHeader& article = at(int32_t(bytes.size()));
        uint32_t n = claimed < 0 ? uint32_t(text.size()) : uint32_t(claimed);
        for (int i = 0; i < 4; ++i)
            bytes += char((n >> (8 * i)) & 0xFF);
        bytes += text;
        std::ofstream(path, std::ios::binary) << bytes;
        return article;
    }
    // A header naming any offset.
    const ArticleHeader& at(int32_t offset) {
        headers.push_back(std::make_unique<ArticleHeader>());
        headers.back()->offset = offset;
        return *headers.back();
    }
    std::string path;
    std::string bytes;
    std::vector<std::unique_ptr<ArticleHeader>> headers;
};

struct Pattern {
    explicit Pattern(const std::string& pattern, bool matchCase = false) : search(text) {
        std::strncpy(text, pattern.c_str(), sizeof text - 1);
        error = search.compile(matchCase);
    }
    char text[80] = "";
    SearchPattern search;
    const char* error = nullptr;
};

class SearchText : public ::testing::Test {
  protected:
    void SetUp() override { setErrorReport(&recorder); }
    void TearDown() override { setErrorReport(nullptr); }
    bool found(const ArticleHeader& article, const std::string& pattern, bool headersOnly) {
        Pattern p(pattern);
        EXPECT_EQ(p.error, nullptr) << pattern;
        return lines.matches(article, file.path, headersOnly, p.search);
    }
    RecordFile file;
    MessageLineSearch lines;
    ErrorRecorder recorder;
};

TEST_F(SearchText, ScopesHeadersAndArticle) {
    const ArticleHeader& first = file.add("From: Ann <ann@x>\nSubject: Printer help\n"
                                          "Organization: Blue Lagoon Inc\n\nBlank pages again.\n\n"
                                          "Regards\n");
    const ArticleHeader& second = file.add("From: Bob\nSubject: Toner\n\nZebra crossing.\n");
    struct Case {
        const ArticleHeader& article;
        const char* pattern;
        bool headers, article_;
    } cases[] = {
        {first, "lagoon", true, true},
        {first, "blank pages", false, true},
        {first, "^regards$", false, true},
        // The empty line ending the header is never tested; empty body lines are.
        {first, "^$", false, true},
        {second, "^$", false, false},
        // Lines are tested without their newline, one at a time.
        {first, "help.Organization", false, false},
        {first, "Inc$", true, true},
        // The next record is not part of this one.
        {first, "zebra", false, false},
        {second, "zebra", false, true},
        {second, "lagoon", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.article, c.pattern, true), c.headers) << c.pattern;
        EXPECT_EQ(found(c.article, c.pattern, false), c.article_) << c.pattern;
    }
    EXPECT_TRUE(recorder.errors.empty());
}

// Encoded messages are searched as they read; plain ones as they are stored.
TEST_F(SearchText, EncodedTextIsMatchedDecoded) {
    const ArticleHeader& qp = file.add(
        "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\nContent-Type: text/plain; charset=iso-8859-1\n"
        "Content-Transfer-Encoding: quoted-printable\n\nun caf=E9 cr=E8me\n");
    const ArticleHeader& b64 = file.add("Subject: plain\nContent-Transfer-Encoding: base64\n\n"
                                        "bWFybW90IGluIHRoZSBib2R5Cg==\n");
    const ArticleHeader& plain = file.add("Subject: plain\n\nno =E9 decoding here\n");
    struct Case {
        const ArticleHeader& article;
        const char* pattern;
        bool headers, article_;
    } cases[] = {
        {qp,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         true, true},
        {qp, "q\\?Gr", false, false},
        {qp, "caf\xC3\xA9 cr\xC3\xA8me", false, true},
        {qp, "caf=E9", false, false},
        {b64, "marmot in the body", false, true},
        {b64, "bWFybW90", false, false},
        {plain, "=E9 decoding", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.article, c.pattern, true), c.headers) << c.pattern;
        EXPECT_EQ(found(c.article, c.pattern, false), c.article_) << c.pattern;
    }
}

TEST_F(SearchText, LongLinesInPiecesOf511) {
    std::string head = "Subject: Long\n\n";
    // "marmot" across the boundary at 511 is in neither piece; one wholly in the second is.
    const ArticleHeader& split = file.add(head + std::string(508, 'x') + "marmot" + "\n");
    const ArticleHeader& second = file.add(head + std::string(520, 'x') + "marmot" + "\n");
    const ArticleHeader& third = file.add(head + std::string(1100, 'x') + "marmot" + "\n");
    EXPECT_FALSE(found(split, "marmot", false));
    EXPECT_TRUE(found(second, "marmot", false));
    EXPECT_TRUE(found(third, "marmot", false));
    // Each piece is a text of its own: it starts at a line start for ^.
    EXPECT_TRUE(found(second, "^xxxxxxxxxmarmot", false));
    EXPECT_FALSE(found(split, "^x*marmot", false));
    EXPECT_TRUE(found(second, "^x*marmot", false));
    // A header line of exactly 511 bytes: the newline after it does not end the header.
    const ArticleHeader& full =
        file.add("X-Long: " + std::string(503, 'y') + "\nOrganization: Kelp Labs\n\nbody\n");
    EXPECT_TRUE(found(full, "kelp labs", true));
    EXPECT_FALSE(found(full, "body", true));
    EXPECT_TRUE(found(full, "body", false));
}

TEST_F(SearchText, RecordsThatClaimTooMuchOrTooLittle) {
    const ArticleHeader& cut = file.add("Subject: a\n\nvisible\nhidden tail\n", 21);
    EXPECT_TRUE(found(cut, "visible", false));
    EXPECT_FALSE(found(cut, "hidden", false));
    // The file ends before the claimed length: what is there is searched.
    const ArticleHeader& longer = file.add("Subject: b\n\nshort end", 100000);
    EXPECT_TRUE(found(longer, "short end", false));
    EXPECT_FALSE(found(longer, "nothing", false));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(SearchText, ErrorsAreReportedAndCountAsNoMatch) {
    const ArticleHeader& article = file.add("Subject: x\n\nbody\n");
    const ArticleHeader& negative = file.at(-5);
    EXPECT_FALSE(found(negative, "body", false));
    const ArticleHeader& beyond = file.at(1 << 20);
    EXPECT_FALSE(found(beyond, "body", false));
    ASSERT_EQ(recorder.errors.size(), 2u);
    EXPECT_EQ(recorder.errors[0], file.path + ": seek error");
    EXPECT_EQ(recorder.errors[1], file.path + ": read error");
    // The file is still there for the next row.
    EXPECT_TRUE(found(article, "body", false));

    // A missing file is reported once for the walk, not once for every row that is in it.
    Pattern p("body");
    std::string missing = file.path + ".missing";
    EXPECT_FALSE(lines.matches(article, missing, false, p.search));
    EXPECT_FALSE(lines.matches(article, missing, false, p.search));
    ASSERT_EQ(recorder.errors.size(), 3u);
    EXPECT_EQ(recorder.errors[2], missing + ": not found");
    EXPECT_TRUE(lines.matches(article, file.path, false, p.search));
}

// The plain way: every line in pieces, each piece tested with the engine.
bool referenceMatches(const std::string& text, bool headersOnly, SearchPattern& pattern) {
    size_t at = 0;
    bool inHeader = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t lineEnd = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(at, lineEnd - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (inHeader && end != std::string::npos && (line.empty() || line == "\r")) {
            if (headersOnly) return false;
            inHeader = false;
            continue;
        }
        size_t piece = 0;
        do {
            std::string part = line.substr(piece, 511);
            if (pattern.matches(part.data(), int(part.size()))) return true;
            piece += 511;
        } while (piece < line.size());
    }
    return false;
}

// Random texts of a small alphabet, long lines, carriage returns and texts larger than the read
// window, against the plain line-by-line reference, for patterns that skip text by a literal,
// by their first bytes, or cannot skip at all; each record alone, then the whole file walked
// forwards and backwards through one searcher.
TEST_F(SearchText, AgreesWithLineByLineReference) {
    std::mt19937 random(20261222);
    const char* patterns[] = {"ab",     "bba",   "b+a", "a$", "^b",    "\\<ab",  "[ab]b\\>",
                              "ba*b",   "c",     "ac",  "x*", "^$",    "b|ca",   "a.b",
                              "(ab)+c", "[^a]b", "aab", "Ab", "\\bab", "bab|bb", "\\A"};
    std::vector<std::string> texts;
    std::vector<const ArticleHeader*> articles;
    for (int round = 0; round < 60; ++round) {
        std::string text;
        size_t size = round % 10 == 0 ? 300000 : size_t(random() % 3000);
        const char alphabet[] = "aaaabbbA  \n";
        for (size_t i = 0; i < size; ++i) {
            int kind = int(random() % 1000);
            if (kind == 0)
                text += std::string(size_t(random() % 1600), 'a');
            else if (kind == 1)
                text += '\n';
            else if (kind == 2)
                text += 'c';
            else if (kind == 3)
                text += "\r\n";
            else
                text += alphabet[random() % (sizeof alphabet - 1)];
        }
        texts.push_back(text);
        articles.push_back(&file.add(text));
    }
    for (const char* pattern : patterns) {
        Pattern p(pattern);
        ASSERT_EQ(p.error, nullptr) << pattern;
        for (bool headersOnly : {true, false}) {
            std::vector<bool> expected;
            for (const std::string& text : texts)
                expected.push_back(referenceMatches(text, headersOnly, p.search));
            for (size_t i = 0; i < texts.size(); ++i) {
                MessageLineSearch alone;
                ASSERT_EQ(alone.matches(*articles[i], file.path, headersOnly, p.search),
                          expected[i])
                    << "record " << i << " pattern " << pattern << " headers " << headersOnly;
            }
            for (size_t i = 0; i < texts.size(); ++i)
                ASSERT_EQ(lines.matches(*articles[i], file.path, headersOnly, p.search),
                          expected[i])
                    << "forwards, record " << i << " pattern " << pattern;
            for (size_t i = texts.size(); i-- > 0;)
                ASSERT_EQ(lines.matches(*articles[i], file.path, headersOnly, p.search),
                          expected[i])
                    << "backwards, record " << i << " pattern " << pattern;
        }
    }
    EXPECT_TRUE(recorder.errors.empty());
}

// Any bytes, any claimed lengths and any offsets: no crash, no read beyond the file, and no
// match of a word the bytes do not hold.
TEST_F(SearchText, ArbitraryBytesAndOffsets) {
    std::mt19937 random(99);
    std::string junk;
    for (int i = 0; i < 200000; ++i)
        junk += char(random() % 256);
    file.add(junk);
    Pattern word("kelp-needle");
    Pattern any("[^\\n]");
    for (int i = 0; i < 2000; ++i) {
        const ArticleHeader& article = file.at(int32_t(random() % (file.bytes.size() + 64)));
        bool headersOnly = random() % 2 == 0;
        EXPECT_FALSE(lines.matches(article, file.path, headersOnly, word.search));
        lines.matches(article, file.path, headersOnly, any.search);
    }
    // Offsets past the end cannot be read.
    for (const std::string& error : recorder.errors)
        EXPECT_EQ(error, file.path + ": read error");
}

} // namespace
