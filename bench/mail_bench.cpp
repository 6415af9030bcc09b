// Closing a 50,000-message folder after deleting one message, against copying the folder's
// bytes once into a new file with the same durability (flushed to disk, renamed into place).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/mail_folder.h"
#include "replies/record_file.h"
#include "store/file_rewrite.h"

namespace {

// The text depends on i alone, so the folder has the same bytes on every run.
std::string realisticMessage(int i) {
    // Chosen by i % 8. The empty entry writes no X-Status line, so message 8 has none while
    // message 10 has "R"; three messages in eight carry "R".
    static const char* const letters[] = {"", "U", "R", "O", "N", "R", "R", "A"};
    std::string text;
    text += "Return-Path: <sender" + std::to_string(i % 977) + "@lists.example.org>\n";
    text += "Received: from mx" + std::to_string(i % 13) +
            ".example.net (mx.example.net [192.0.2.7])\n\tby mail.example.org with ESMTP id " +
            std::to_string(100000 + i) + "\n\tfor <reader@example.org>; Mon, 5 Dec 1994 14:03:09\n";
    text += "Date: Mon, 5 Dec 1994 14:" + std::to_string(10 + i % 50) + ":09 -0500\n";
    text += "From: Sender Number " + std::to_string(i % 977) + " <sender" +
            std::to_string(i % 977) + "@lists.example.org>\n";
    text += "To: reader@example.org\n";
    text += "Subject: Re: discussion thread number " + std::to_string(i / 7) + "\n";
    text += "Message-ID: <" + std::to_string(i) + ".bench@example.org>\n";
    text += "References: <" + std::to_string(i - 1) + ".bench@example.org> <" +
            std::to_string(i - 2) + ".bench@example.org>\n";
    text += "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n";
    const char* letter = letters[i % 8];
    if (*letter) text += std::string("X-Status: ") + letter + "\n";
    text += "\n";
    // Bodies run from 10 to 89 lines: message 3 gives 111 % 80 = 31 and so 41 lines. As 37 and 80
    // share no factor, any 80 messages in a row take each length once.
    int lines = 10 + (i * 37) % 80;
    for (int line = 0; line < lines; ++line)
        text += line % 5 == 0 ? "> quoted words from the message before, wrapped at seventy\n"
                              : "Body text of an ordinary mail message, some words per line.\n";
    return text;
}

// Holds the master folder file, written once: for each message its length and then that many
// bytes. The benchmarks only read it or copy it, so each pass starts from the same 50,000
// messages.
struct BenchFolder {
    BenchFolder() {
        char pattern[] = "/tmp/kelp-mail-bench-XXXXXX";
        directory = mkdtemp(pattern);
        master = directory + "/master";
        FileHandle out(std::fopen(master.c_str(), "wb"));
        for (int i = 0; i < 50000; ++i) {
            std::string text = realisticMessage(i);
            writeLength(out.get(), int32_t(text.size()));
            std::fwrite(text.data(), 1, text.size(), out.get());
        }
        // Closes the file before its size is taken; bytes still in the stream's buffer would be
        // missing from st_size.
        out.reset();
        struct stat info;
        ::stat(master.c_str(), &info);
        size = int64_t(info.st_size);
    }
    ~BenchFolder() {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    void freshCopy(const std::string& path) const {
        std::filesystem::copy_file(master, path, std::filesystem::copy_options::overwrite_existing);
    }

    std::string directory;
    std::string master;
    int64_t size = 0;
};

const BenchFolder& benchFolder() {
    static BenchFolder folder;
    return folder;
}

void BM_CloseFolder(benchmark::State& state) {
    const BenchFolder& bench = benchFolder();
    FolderFile file{bench.directory, "INBOX", false};
    for (auto _ : state) {
        // Closing rewrites the folder, so each pass needs a fresh copy, loaded and with its middle
        // message marked. All of that is done with the clock stopped.
        state.PauseTiming();
        bench.freshCopy(file.path());
        LoadedFolder folder;
        loadFolder(folder, file);
        folder.markDeleted(folder.count() / 2);
        state.ResumeTiming();
        int count = closeFolder(folder, true);
        benchmark::DoNotOptimize(count);
        // 50,000 messages less the one deleted. Any other count means the rewrite did not do the
        // work being timed.
        if (count != 49999)
            state.SkipWithError(("rewrite failed: " + std::to_string(count) + " of " +
                                 std::to_string(folder.count()))
                                    .c_str());
    }
    // Both benchmarks report against the size of the master file, so their byte rates can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.size);
}

void BM_CopyFileBytes(benchmark::State& state) {
    const BenchFolder& bench = benchFolder();
    std::string target = bench.directory + "/copy";
    for (auto _ : state) {
        FileHandle in(std::fopen(bench.master.c_str(), "rb"));
        ReplacementFile out(target);
        std::vector<char> buffer(1 << 16);
        size_t n;
        // Copies in blocks of 65,536 bytes; fread returns 0 at the end of the file, which ends the
        // loop.
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
            std::fwrite(buffer.data(), 1, n, out.file());
        if (!out.commit()) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.size);
}

} // namespace

// Flushing to disk is mostly waiting, which CPU time leaves out, so both are measured by the wall
// clock.
BENCHMARK(BM_CloseFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
