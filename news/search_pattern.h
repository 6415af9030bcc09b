#pragma once
#include <chrono>
#include <cstddef>
#include <memory>

#include "regex/regexpr.h"

// Esc for the long searches. The keyboard is polled at most every couple of milliseconds, so a
// walk over many thousand rows or lines pays for few polls and still stops at once; once Esc
// was seen the search stays stopped.
class SearchBreak {
  public:
    // True when Esc has been typed (now or before).
    bool check();
    bool stopped() const { return stopped_; }

  private:
    std::chrono::steady_clock::time_point last_{};
    bool polled_ = false;
    bool stopped_ = false;
};

// An engine pattern with its fast map, compiled from a pattern text the caller keeps (at most
// maxText characters and the NUL).
class SearchPattern {
  public:
    static constexpr int maxText = 79;

    explicit SearchPattern(char* text);
    SearchPattern(const SearchPattern&) = delete;
    SearchPattern& operator=(const SearchPattern&) = delete;

    char* text() const { return text_; }
    // Compiles the text, case-folded unless matchCase; null or the engine's message.
    const char* compile(bool matchCase);
    bool isCompiled() const { return compiled_; }
    // True when the pattern matches somewhere in the bytes. False after Esc (see watch).
    bool matches(const char* bytes, int length);

    // While set, the engine polls the break inside a long match, and matches fails at once
    // after Esc. Null stops watching.
    void watch(SearchBreak* watcher);
    SearchBreak* watcher() const { return watcher_; }

    // True when every match begins with a byte of the fast map (none can be empty or begin
    // at a line end), so a stretch of text without such a byte holds no match in any of its
    // lines or pieces.
    bool canSkip() const;
    // The bytes that may begin a match, untranslated: count of them and the first two.
    int startCount() const { return buffer_.startCount; }
    unsigned char startByte(int i) const { return buffer_.startBytes[i]; }
    bool isStartByte(unsigned char c) const { return buffer_.startMap[c] != 0; }
    // The compiled pattern, for the prefilters of long texts (its required literal).
    const PatternBuffer& engine() const { return buffer_; }

  private:
    static bool pollBreak(void* context);

    PatternBuffer buffer_;
    std::unique_ptr<unsigned char[]> fastmap_;
    char* text_;
    bool compiled_ = false;
    SearchBreak* watcher_ = nullptr;
};

// Entry i is i with an ASCII capital turned to lower case; the translation of every
// case-folded search.
extern unsigned char caseFoldTable[256];

// The two patterns of the run: the group-name search, and the article and in-article
// searches, whose texts live in the session state.
SearchPattern& groupPattern();
SearchPattern& articlePattern();

// Watches a pattern with a break for the life of the guard.
class WatchGuard {
  public:
    WatchGuard(SearchPattern& pattern, SearchBreak& watcher) : pattern_(pattern) {
        pattern_.watch(&watcher);
    }
    ~WatchGuard() { pattern_.watch(nullptr); }
    WatchGuard(const WatchGuard&) = delete;
    WatchGuard& operator=(const WatchGuard&) = delete;

  private:
    SearchPattern& pattern_;
};
