// Laying out and drawing one page at the start and at the end of a 50 MB article that has been
// paged through once, by the real Pager on the headless console. The line table makes the last
// page cost what the first does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "news/pager.h"
#include "store/group_index.h"
#include "ui/console.h"
#include "ui/headless_backend.h"

namespace {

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
        std::string text;
        for (int i = 0; length < 50u * 1024 * 1024; ++i) {
            text += "Line " + std::to_string(i) +
                    (i % 7 == 0 ? "\t> quoted text with a tab and more words to fill it up\n"
                                : " of ordinary body text, some words to make a typical line\n");
            if (text.size() > (1 << 20)) {
                std::fwrite(text.data(), 1, text.size(), f);
                length += uint32_t(text.size());
                text.clear();
            }
        }
        std::fclose(f);
        startConsole(std::make_unique<HeadlessBackend>(80, 25));
        pager = std::make_unique<Pager>(0, 0, 80, 24);
        pager->show();
        MessageText message;
        message.file.reset(std::fopen(path.c_str(), "rb"));
        message.length = length;
        pager->load(std::move(message), 0);
        pager->firstPage();
        while (!pager->atEnd())
            pager->pageDown();
        // The last full page: it shows the end of the article.
        lastTop = pager->view().maxLine() - pager->view().textRows();
    }
    ~BigArticle() {
        pager.reset();
        stopConsole();
        std::remove(path.c_str());
    }
    std::string path;
    uint32_t length = 0;
    std::unique_ptr<Pager> pager;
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
        big.pager->view().setTop(top);
        benchmark::DoNotOptimize(screenCells().at(0, 0));
    }
    state.counters["top"] = double(top);
}

} // namespace

BENCHMARK_CAPTURE(BM_PagerPage, first, false);
BENCHMARK_CAPTURE(BM_PagerPage, last, true);
