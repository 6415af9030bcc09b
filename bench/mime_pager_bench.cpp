// The first page of a 10 MB message from opening it, by the real Pager on the headless console:
// plain text beside a short text with a 10 MB base64 attachment, and the reading view alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mime/message_view.h"
#include "news/pager.h"
#include "store/group_index.h"
#include "ui/console.h"
#include "ui/headless_backend.h"

namespace {

std::string plainMessage() {
    std::string text = "From: bench@example.org\nSubject: a plain 10 MB message\n\n";
    // The limit is 10 * 1,048,576 = 10,485,760 bytes. Whole lines are added until it is reached,
    // so the text ends with a complete line.
    for (int i = 0; text.size() < 10u << 20; ++i)
        text += "Line " + std::to_string(i) + " of ordinary body text, some words to fill it\n";
    return text;
}

std::string attachmentMessage() {
    std::string text =
        "From: bench@example.org\nSubject: =?UTF-8?Q?a_10_MB_attachment_=E2=80=93?=\n"
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain; charset=UTF-8\n"
        "Content-Transfer-Encoding: 8bit\n\nThe file you asked for is attached.\n"
        "--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
        "Content-Disposition: attachment; filename=\"data.bin\"\n"
        "Content-Transfer-Encoding: base64\n\n";
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line(76, 'A');
    uint32_t state = 7;
    // Counts base64 characters, four for every three bytes: 10,485,760 / 3 * 4 = 13,981,012. A
    // line of 76 characters decodes to 57 bytes, so 183,961 lines give 10,485,777 bytes, and no
    // padding is needed.
    for (size_t encoded = 0; encoded < (10u << 20) / 3 * 4; encoded += 76) {
        for (char& c : line) {
            // A linear congruential generator with a fixed start, so the attachment is the same on
            // each run. Its low bits repeat quickly, so the index 0 to 63 is taken from bit 16
            // upwards.
            state = state * 1103515245u + 12345u;
            c = alphabet[(state >> 16) & 63];
        }
        text += line;
        text += '\n';
    }
    text += "--b--\n";
    return text;
}

// The two message files and the one console and pager that the first-page cases share.
struct Fixture {
    Fixture() {
        plain = write(plainMessage());
        attachment = write(attachmentMessage());
        // The console must be running before the pager is made and shown; the destructor goes the
        // other way and drops the pager before it stops the console.
        startConsole(std::make_unique<HeadlessBackend>(80, 25));
        pager = std::make_unique<Pager>(0, 0, 80, 24);
        pager->show();
    }
    ~Fixture() {
        pager.reset();
        stopConsole();
        std::remove(plain.first.c_str());
        std::remove(attachment.first.c_str());
    }
    static std::pair<std::string, uint32_t> write(const std::string& text) {
        // mkstemp writes the real name into this array. The stream from fdopen takes over the
        // descriptor, so fclose closes both.
        char name[] = "/tmp/kelp-mime-bench-XXXXXX";
        int fd = mkstemp(name);
        std::FILE* f = fdopen(fd, "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return {name, uint32_t(text.size())};
    }
    std::pair<std::string, uint32_t> plain, attachment;
    std::unique_ptr<Pager> pager;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void BM_FirstPage(benchmark::State& state, bool withAttachment) {
    Fixture& f = fixture();
    const auto& message = withAttachment ? f.attachment : f.plain;
    for (auto _ : state) {
        // The file is opened anew in each pass and handed to the pager by the move, so opening it
        // is part of the time.
        MessageText text;
        text.file.reset(std::fopen(message.first.c_str(), "rb"));
        text.length = message.second;
        f.pager->load(std::move(text), 0);
        f.pager->firstPage();
        // Reading a screen cell makes the drawn page a result that the optimiser must keep.
        benchmark::DoNotOptimize(screenCells().at(0, 0));
    }
    state.SetLabel(withAttachment ? "10 MB base64 attachment" : "10 MB plain text");
}

void BM_AttachmentView(benchmark::State& state) {
    // Built before the loop, so that only the view of a message already in memory is timed.
    std::string message = attachmentMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(viewMessage(message).parts.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_FirstPage, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPage, attachment, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachmentView)->Unit(benchmark::kMillisecond);
