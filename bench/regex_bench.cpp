// Line-by-line "does it match" over generated news text, the way the search screens ask,
// for this engine and three peers. Each engine compiles its pattern once per benchmark.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>
#include <regex.h>

#include <cstdio>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regexpr.h"

namespace {

// The lines are views into text, without their newlines, and hold only while its buffer is neither
// changed nor freed.
struct Corpus {
    std::string text;
    std::vector<std::string_view> lines;
};

const char* const words[] = {
    "the",      "of",      "and",     "to",      "in",       "is",        "that",    "it",
    "for",      "was",     "on",      "are",     "as",       "with",      "be",      "at",
    "this",     "have",    "from",    "or",      "one",      "had",       "by",      "word",
    "but",      "not",     "what",    "all",     "were",     "we",        "when",    "your",
    "can",      "said",    "there",   "use",     "an",       "each",      "which",   "she",
    "do",       "how",     "their",   "if",      "will",     "up",        "other",   "about",
    "out",      "many",    "then",    "them",    "these",    "so",        "some",    "her",
    "would",    "make",    "like",    "him",     "into",     "time",      "has",     "look",
    "two",      "more",    "write",   "go",      "see",      "number",    "no",      "way",
    "could",    "people",  "my",      "than",    "first",    "water",     "been",    "call",
    "who",      "oil",     "its",     "now",     "find",     "long",      "down",    "day",
    "did",      "get",     "come",    "made",    "may",      "part",      "over",    "new",
    "sound",    "take",    "only",    "little",  "work",     "know",      "place",   "year",
    "live",     "me",      "back",    "give",    "most",     "very",      "after",   "thing",
    "our",      "just",    "name",    "good",    "sentence", "man",       "think",   "say",
    "great",    "where",   "help",    "through", "much",     "before",    "line",    "right",
    "too",      "mean",    "old",     "any",     "same",     "tell",      "boy",     "follow",
    "came",     "want",    "show",    "also",    "around",   "form",      "three",   "small",
    "set",      "put",     "end",     "does",    "another",  "well",      "large",   "must",
    "big",      "even",    "such",    "because", "turn",     "here",      "why",     "ask",
    "went",     "men",     "read",    "need",    "land",     "different", "home",    "us",
    "move",     "try",     "kind",    "hand",    "picture",  "again",     "change",  "off",
    "play",     "spell",   "air",     "away",    "animal",   "house",     "point",   "page",
    "letter",   "mother",  "answer",  "found",   "study",    "still",     "learn",   "should",
    "modem",    "network", "server",  "kernel",  "driver",   "compiler",  "printer", "disk",
    "software", "version", "mailing", "posting", "thread",   "message",   "archive", "reply",
};
// Taken from the table, so words can be added without touching the code that draws from it.
constexpr int wordCount = sizeof words / sizeof words[0];

const char* const names[] = {"John Smith",   "Mary Jones",  "Peter Brown", "Anna Miller",
                             "David Wilson", "Susan Clark", "Tom Hall",    "Linda Young"};
const char* const groups[] = {"comp.os.linux.misc", "rec.arts.books", "sci.physics",
                              "comp.lang.c",        "misc.forsale",   "news.software.readers"};

// Joins length drawn words with single spaces; doubled words and numbers come on top of that
// length. With capital set the first word is always capitalised.
std::string sentence(std::mt19937& rng, int length, bool capital) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        if (i > 0) out += ' ';
        std::string word = words[rng() % wordCount];
        if (i == 0 && capital)
            word[0] = char(word[0] - 32);
        else if (rng() % 40 == 0)
            word[0] = char(word[0] - 32);
        out += word;
        // Such a pair, as in "the the", is what the backref pattern looks for.
        if (rng() % 60 == 0) out += " " + word; // a doubled word now and then
        // Half of these numbers are followed by " lines", which the digitsPlus pattern finds; the
        // " bytes" half makes it read digits and then fail.
        if (rng() % 25 == 0)
            out += " " + std::to_string(rng() % 5000) + (rng() % 2 ? " lines" : " bytes");
    }
    return out;
}

// Appends one article to out: the header, a blank line, in about half the articles a quotation
// under its "wrote:" line, then the body and a signature with the author's name again.
void article(std::mt19937& rng, std::string& out, int serial) {
    const char* author = names[rng() % 8];
    out += "From: ";
    out += author;
    out += " <user" + std::to_string(rng() % 900) + "@example.org>\n";
    out += "Newsgroups: ";
    out += groups[rng() % 6];
    out += "\nSubject: ";
    // About half the subjects start this way; they are the lines that the lineStart pattern
    // matches.
    if (rng() % 2) out += "Re: ";
    out += sentence(rng, 3 + int(rng() % 5), true) + "\n";
    out += "Date: Mon, " + std::to_string(1 + rng() % 28) + " Mar 1996 " +
           std::to_string(10 + rng() % 13) + ":" + std::to_string(10 + rng() % 50) + ":00 GMT\n";
    out += "Message-ID: <" + std::to_string(serial) + "." + std::to_string(rng() % 100000) +
           "@news.example.org>\n";
    out += "Lines: " + std::to_string(5 + rng() % 40) + "\n\n";
    if (rng() % 2) {
        out += names[rng() % 8];
        out += " wrote:\n";
        int quoted = 1 + int(rng() % 4);
        for (int i = 0; i < quoted; ++i)
            out += "> " + sentence(rng, 6 + int(rng() % 8), i == 0) + "\n";
        out += "\n";
    }
    int body = 3 + int(rng() % 12);
    for (int i = 0; i < body; ++i)
        out += sentence(rng, 5 + int(rng() % 9), true) + ".\n";
    out += "-- \n";
    out += author;
    out += "\n\n";
}

const Corpus& corpus() {
    static Corpus data = [] {
        Corpus made;
        // The fixed seed gives every engine and every run of the program the same text.
        std::mt19937 rng(1996);
        // Whole articles are added until the text is longer than 10 MB, so the last one is never
        // cut short.
        for (int serial = 0; made.text.size() < 10u * 1024 * 1024 + 1; ++serial)
            article(rng, made.text, serial);
        std::string_view all(made.text);
        size_t at = 0;
        // Splits at newlines and keeps empty lines: "a\n\nb" gives "a", "" and "b". A newline at
        // the very end adds no empty line after it, since at then equals the size and the loop
        // stops.
        while (at < all.size()) {
            size_t newline = all.find('\n', at);
            if (newline == std::string_view::npos) newline = all.size();
            made.lines.push_back(all.substr(at, newline - at));
            at = newline + 1;
        }
        // The views stay good even if this return moves the corpus: a string this long keeps its
        // characters on the heap, and a move hands over that buffer.
        return made;
    }();
    return data;
}

// One search written for each engine, so that a pattern can be spelled differently where the
// syntaxes differ. fold asks for a match without regard to case.
struct PatternSpec {
    const char* kelp;
    const char* posix;
    const char* ecma;
    const char* pcre;
    bool fold;
};

// The registered benchmarks keep references to these objects, so they must last for the whole
// program.
const PatternSpec literal{"network", "network", "network", "network", false};
const PatternSpec folded{"network", "network", "network", "network", true};
const PatternSpec alternation{"(network|server)", "(network|server)", "(network|server)",
                              "(network|server)", false};
const PatternSpec digitsPlus{"[0-9]+ lines", "[0-9]+ lines", "[0-9]+ lines", "[0-9]+ lines", false};
const PatternSpec lineStart{"^Subject: Re", "^Subject: Re", "^Subject: Re", "^Subject: Re", false};
const PatternSpec backref{"([a-z]+) \\1", "([a-z]+) \\1", "([a-z]+) \\1", "([a-z]+) \\1", false};

// The loop shared by all engines: one pass asks about every line of the corpus. The engine arrives
// compiled, so compiling is not timed.
template <class Engine> void runLines(benchmark::State& state, Engine& engine) {
    const Corpus& data = corpus();
    long matches = 0;
    for (auto _ : state) {
        // Set back in each pass, so the counter shows the matches of one pass however many were
        // run. Engines that agree on a pattern show the same number.
        matches = 0;
        for (std::string_view line : data.lines)
            matches += engine.matches(line);
        benchmark::DoNotOptimize(matches);
    }
    // Counts the whole text with its newlines, though the engines are given the lines without
    // them.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.text.size()));
    state.counters["matches"] = double(matches);
}

// Must stay where it was built: buffer.fastmap points at this object's own array, and a copy would
// still point at the array of the first.
class KelpEngine {
  public:
    explicit KelpEngine(const PatternSpec& spec) {
        // Static because buffer.translate keeps a pointer to it after the constructor ends.
        // Capitals map to small letters, "N" (78) to "n" (110), and every other byte maps to
        // itself.
        static unsigned char fold[256];
        for (int i = 0; i < 256; ++i)
            fold[i] = static_cast<unsigned char>((i >= 'A' && i <= 'Z') ? i + 32 : i);
        // The syntax is not part of the buffer, so it has to be set before the pattern is
        // compiled.
        setSyntax(PROGRAM_SYNTAX);
        buffer.fastmap = fastmap;
        buffer.translate = spec.fold ? fold : nullptr;
        error = compilePattern(spec.kelp, int(std::char_traits<char>::length(spec.kelp)), &buffer);
        // The fastmap is worked out from the compiled pattern, so there is nothing to build when
        // compiling failed.
        if (!error) compileFastmap(&buffer);
    }
    bool matches(std::string_view line) {
        // The range is the full length of the line, so a match may start anywhere in it. A match
        // at the very start gives 0, hence >= 0 and not > 0.
        return searchPattern(&buffer, line.data(), int(line.size()), 0, int(line.size()),
                             nullptr) >= 0;
    }
    const char* error;

  private:
    PatternBuffer buffer;
    unsigned char fastmap[256];
};

class GlibcEngine {
  public:
    explicit GlibcEngine(const PatternSpec& spec) {
        // REG_NOSUB because only yes or no is wanted, not where the match lies.
        ok = regcomp(&re, spec.posix, REG_EXTENDED | REG_NOSUB | (spec.fold ? REG_ICASE : 0)) == 0;
    }
    ~GlibcEngine() {
        // regfree may be given only a pattern that regcomp accepted.
        if (ok) regfree(&re);
    }
    bool matches(std::string_view line) {
        // With REG_STARTEND the range is input: it tells regexec where the line begins and ends.
        // The lines are views with no zero byte after them, so without it the search would run on
        // into the following lines.
        regmatch_t range[1];
        range[0].rm_so = 0;
        range[0].rm_eo = regoff_t(line.size());
        return regexec(&re, line.data(), 1, range, REG_STARTEND) == 0;
    }
    bool ok;

  private:
    regex_t re;
};

// Has no error member because std::regex throws on a pattern it cannot compile; the general form
// of bench therefore serves it.
class StdEngine {
  public:
    explicit StdEngine(const PatternSpec& spec)
        : re(spec.ecma,
             spec.fold ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript) {}
    bool matches(std::string_view line) {
        return std::regex_search(line.data(), line.data() + line.size(), re);
    }

  private:
    std::regex re;
};

class PcreEngine {
  public:
    explicit PcreEngine(const PatternSpec& spec) {
        int code;
        PCRE2_SIZE offset;
        // No JIT compilation is asked for, so pcre2_match runs its interpreter. With no UTF option
        // set, the text is matched byte by byte.
        re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(spec.pcre), PCRE2_ZERO_TERMINATED,
                           spec.fold ? PCRE2_CASELESS : 0, &code, &offset, nullptr);
        // Sized for the groups of this pattern and used again for every line, so matching a line
        // does not allocate it anew.
        if (re) data = pcre2_match_data_create_from_pattern(re, nullptr);
    }
    ~PcreEngine() {
        // Both calls accept null, so a failed compile needs no check here.
        pcre2_match_data_free(data);
        pcre2_code_free(re);
    }
    bool matches(std::string_view line) {
        // A negative result covers both no match and an error; either counts as no match.
        return pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data,
                           nullptr) >= 0;
    }
    pcre2_code* re = nullptr;

  private:
    pcre2_match_data* data = nullptr;
};

// Builds the engine once and then runs the timed loop. The specialisations below add a check for a
// pattern that failed to compile, and have to be declared before add makes use of them.
template <class Engine> void bench(benchmark::State& state, const PatternSpec* spec) {
    Engine engine(*spec);
    runLines(state, engine);
}

template <> void bench<KelpEngine>(benchmark::State& state, const PatternSpec* spec) {
    KelpEngine engine(*spec);
    if (engine.error) {
        // Skipping with the message keeps a pattern that did not compile from being timed as one
        // that matches nothing.
        state.SkipWithError(engine.error);
        return;
    }
    runLines(state, engine);
}

template <> void bench<GlibcEngine>(benchmark::State& state, const PatternSpec* spec) {
    GlibcEngine engine(*spec);
    if (!engine.ok) {
        state.SkipWithError("regcomp failed");
        return;
    }
    runLines(state, engine);
}

template <> void bench<PcreEngine>(benchmark::State& state, const PatternSpec* spec) {
    PcreEngine engine(*spec);
    if (!engine.re) {
        state.SkipWithError("pcre2_compile failed");
        return;
    }
    runLines(state, engine);
}

// Registers one benchmark, named for example "BM_ReBackref/glibc". The lambda runs long after this
// call has returned, so it may hold spec by reference only because the pattern objects are at
// namespace scope.
template <class Engine> void add(const char* op, const char* engine, const PatternSpec& spec) {
    std::string name = std::string("BM_Re") + op + "/" + engine;
    benchmark::RegisterBenchmark(name.c_str(), [&spec](benchmark::State& state) {
        bench<Engine>(state, &spec);
    })->Unit(benchmark::kMillisecond);
}

// Runs during static initialisation. Six patterns with four engines make 24 benchmarks, and the
// four engines of a pattern come one after another for easy comparison.
const bool registered = [] {
    const std::pair<const char*, const PatternSpec*> ops[] = {
        {"Literal", &literal},       {"Folded", &folded},       {"Alternation", &alternation},
        {"DigitsPlus", &digitsPlus}, {"LineStart", &lineStart}, {"Backref", &backref}};
    for (const auto& [op, spec] : ops) {
        add<KelpEngine>(op, "kelp", *spec);
        add<GlibcEngine>(op, "glibc", *spec);
        add<StdEngine>(op, "stdregex", *spec);
        add<PcreEngine>(op, "pcre2", *spec);
    }
    return true;
}();

} // namespace
