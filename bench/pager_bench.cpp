// Laying out and drawing one page at the start and at the end of a 50 MB article that has been
// paged through once: with the line table, the last page should cost about what the first does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "news/page_view.h"

namespace {

class NullCanvas : public PageCanvas {
  public:
    void write(int, int row, const uint8_t* chars, const uint8_t*, int count) override {
        sum += unsigned(row + count + (count ? chars[0] : 0));
    }
    void clearFrom(int column, int row, uint8_t) override { sum += unsigned(column + row); }
    void placeCursor(int, int) override {}
    unsigned sum = 0;
};

struct BigArticle {
    BigArticle() {
        char name[] = "/tmp/kelp-pager-bench-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        std::FILE* f = fdopen(fd, "wb");
        std::string header = "From: bench@example.org\nSubject: a very long article\n"
                             "Newsgroups: bench.test\n\n";
        std::fputs(header.c_str(), f);
        length = uint32_t(header.size());
        std::string line;
        for (int i = 0; line.size() < 50u * 1024 * 1024; ++i) {
            line += "Line " + std::to_string(i) +
                    (i % 7 == 0 ? "\t> quoted text with a tab and more words to fill it up\n"
                                : " of ordinary body text, some words to make a typical line\n");
            if (line.size() > (1 << 20)) {
                std::fwrite(line.data(), 1, line.size(), f);
                length += uint32_t(line.size());
                if (length >= 50u * 1024 * 1024) break;
                line.clear();
            }
        }
        std::fclose(f);
        view = std::make_unique<PageView>(canvas, 80, 24);
        view->load(std::fopen(path.c_str(), "rb"), 0, length, 0);
        view->firstPage();
        while (!view->atEnd())
            view->pageDown();
        // The last full page: it shows the end of the article.
        lastTop = view->maxLine() - view->textRows();
    }
    ~BigArticle() { std::remove(path.c_str()); }
    std::string path;
    uint32_t length = 0;
    NullCanvas canvas;
    std::unique_ptr<PageView> view;
    int lastTop = 0;
};

BigArticle& article() {
    static BigArticle big;
    return big;
}

void BM_PagerPage(benchmark::State& state, bool last) {
    BigArticle& big = article();
    int top = last ? big.lastTop : 0;
    for (auto _ : state) {
        big.view->setTop(top);
        benchmark::DoNotOptimize(big.canvas.sum);
    }
    state.counters["top"] = double(top);
}

} // namespace

BENCHMARK_CAPTURE(BM_PagerPage, first, false);
BENCHMARK_CAPTURE(BM_PagerPage, last, true);
