// The article search's scope Article over the texts of 20,000 articles of about 1.2 kB in one
// news file (24 MB), for a word in none of them: the walk of MessageLineSearch as the list
// search drives it (in file order, and shuffled as a list in thread order is), beside a plain read
// of the same file and a count of matching lines with std::string_view searches, the in-process
// peers. The word's first letter is rare (quixotism) or common (thermostatic).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "news/search_pattern.h"
#include "news/search_text.h"
#include "store/article_header.h"

namespace {

struct NewsFile {
    NewsFile() {
        char name[] = "/tmp/kelp-search-bench-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        std::mt19937 random(7);
        const char* words[] = {"the",     "of",       "and",    "to",      "in",     "is",
                               "that",    "for",      "it",     "as",      "was",    "with",
                               "be",      "by",       "on",     "not",     "this",   "are",
                               "from",    "which",    "have",   "they",    "time",   "people",
                               "memory",  "compiler", "kernel", "network", "packet", "thread",
                               "process", "buffer",   "socket", "pointer", "would",  "could"};
        std::string all;
        for (int n = 0; n < 20000; ++n) {
            std::string text =
                "Path: news.example!not-for-mail\nFrom: Ann <ann@example.org>\n"
                "Newsgroups: comp.bench.search\nSubject: Article " +
                std::to_string(n) + "\nDate: Mon, 21 Dec 2026 10:00:00 +0000\nMessage-ID: <" +
                std::to_string(n) + "@example.org>\nOrganization: The Bench Company\n\n";
            size_t target = 900 + random() % 600;
            std::string line;
            while (text.size() < target) {
                line += words[random() % (sizeof words / sizeof *words)];
                line += ' ';
                if (line.size() > 66) {
                    text += line + "\n";
                    line.clear();
                }
            }
            auto article = std::make_unique<ArticleHeader>();
            article->offset = int32_t(all.size());
            uint32_t length = uint32_t(text.size());
            for (int i = 0; i < 4; ++i)
                all += char((length >> (8 * i)) & 0xFF);
            all += text;
            articles.push_back(std::move(article));
        }
        (void)!::write(fd, all.data(), all.size());
        ::close(fd);
        bytes = all.size();
    }
    ~NewsFile() { std::remove(path.c_str()); }
    std::string path;
    size_t bytes = 0;
    std::vector<std::unique_ptr<ArticleHeader>> articles;
};

NewsFile& newsFile() {
    static NewsFile file;
    return file;
}

void walk(benchmark::State& state, const char* word, bool matchCase, bool shuffled = false) {
    NewsFile& file = newsFile();
    std::vector<const ArticleHeader*> order;
    for (const auto& article : file.articles)
        order.push_back(article.get());
    // A list in thread order visits the records of a news file out of their order.
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(3));
    char text[80];
    std::snprintf(text, sizeof text, "%s", word);
    SearchPattern pattern(text);
    if (pattern.compile(matchCase)) state.SkipWithError("pattern");
    for (auto _ : state) {
        MessageLineSearch lines;
        int found = 0;
        for (const ArticleHeader* article : order)
            found += lines.matches(*article, file.path, false, pattern);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes));
}

void BM_SearchArticleRare(benchmark::State& state) {
    walk(state, "quixotism", true);
}
void BM_SearchArticleRareAnyCase(benchmark::State& state) {
    walk(state, "quixotism", false);
}
void BM_SearchArticleCommon(benchmark::State& state) {
    walk(state, "thermostatic", true);
}
void BM_SearchArticleCommonAnyCase(benchmark::State& state) {
    walk(state, "thermostatic", false);
}
void BM_SearchArticleRareShuffled(benchmark::State& state) {
    walk(state, "quixotism", false, true);
}
void BM_SearchArticleCommonShuffled(benchmark::State& state) {
    walk(state, "thermostatic", false, true);
}
// A pattern without a literal: every line goes through the matcher.
void BM_SearchArticleSet(benchmark::State& state) {
    walk(state, "[tq]hermostatic|quixot", false);
}

// The peers: reading the file, and counting lines holding the word.
void BM_ReadNewsFile(benchmark::State& state) {
    NewsFile& file = newsFile();
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        int fd = ::open(file.path.c_str(), O_RDONLY);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += size_t(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes));
}

void BM_CountLinesWithWord(benchmark::State& state) {
    NewsFile& file = newsFile();
    std::vector<char> buffer(file.bytes);
    for (auto _ : state) {
        int fd = ::open(file.path.c_str(), O_RDONLY);
        size_t got = size_t(::read(fd, buffer.data(), buffer.size()));
        ::close(fd);
        std::string_view all(buffer.data(), got);
        int count = 0;
        for (size_t at = all.find("thermostatic"); at != std::string_view::npos;
             at = all.find("thermostatic", at + 1))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes));
}

} // namespace

BENCHMARK(BM_SearchArticleRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchArticleRareAnyCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchArticleCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchArticleCommonAnyCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchArticleRareShuffled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchArticleCommonShuffled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchArticleSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNewsFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLinesWithWord)->Unit(benchmark::kMillisecond);
