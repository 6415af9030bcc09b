#include "news/search_pattern.h"

#include <cstring>

#include "news/session_state.h"
#include "ui/console.h"

namespace {

// Long enough that a walk polls a few hundred times a second, short enough to feel at once.
constexpr auto pollInterval = std::chrono::milliseconds(2);

} // namespace

unsigned char caseFoldTable[256];

bool SearchBreak::check() {
    if (stopped_) return true;
    auto now = std::chrono::steady_clock::now();
    if (polled_ && now - last_ < pollInterval) return false;
    polled_ = true;
    last_ = now;
    if (userBreak()) stopped_ = true;
    return stopped_;
}

SearchPattern::SearchPattern(char* text) : fastmap_(new unsigned char[256]), text_(text) {
    setSyntax(PROGRAM_SYNTAX);
    std::memset(fastmap_.get(), 0, 256);
    buffer_.fastmap = fastmap_.get();
    buffer_.interruptHook = &SearchPattern::pollBreak;
    buffer_.interruptContext = this;
}

const char* SearchPattern::compile(bool matchCase) {
    // The syntax is the module's own state; nothing else may have left another one behind.
    setSyntax(PROGRAM_SYNTAX);
    if (matchCase) {
        buffer_.translate = nullptr;
    } else {
        for (int i = 0; i < 256; ++i)
            caseFoldTable[i] = (i >= 'A' && i <= 'Z') ? (unsigned char)(i + 32) : (unsigned char)i;
        buffer_.translate = caseFoldTable;
    }
    text_[maxText] = '\0';
    const char* error = compilePattern(text_, int(std::strlen(text_)), &buffer_);
    compiled_ = error == nullptr;
    if (compiled_) compileFastmap(&buffer_);
    return error;
}

bool SearchPattern::matches(const char* bytes, int length) {
    if (!compiled_ || (watcher_ && watcher_->stopped())) return false;
    // -2 (out of failure points) and -3 (Esc) count as no match.
    return searchPattern(&buffer_, bytes, length, 0, length, nullptr) >= 0;
}

void SearchPattern::watch(SearchBreak* watcher) {
    watcher_ = watcher;
}

bool SearchPattern::pollBreak(void* context) {
    SearchBreak* watcher = static_cast<SearchPattern*>(context)->watcher_;
    return watcher && watcher->check();
}

bool SearchPattern::canSkip() const {
    return compiled_ && buffer_.fastmapValid && buffer_.canBeEmpty == 0;
}

SearchPattern& groupPattern() {
    static SearchPattern pattern(session.search.groupPatternText);
    return pattern;
}

SearchPattern& articlePattern() {
    static SearchPattern pattern(session.search.articlePatternText);
    return pattern;
}
