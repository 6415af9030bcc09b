// kelp-send: sends the mail and news that Kelp queued in the reply packet.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/version.h"
#include "online/news_server_config.h"
#include "online/send_run.h"

namespace {

const char* const usage =
    "Usage: kelp-send [options]\n"
    "Sends what Kelp queued in the reply packet (the reply setting): mail through the\n"
    "program of the sendmail setting (default /usr/sbin/sendmail -oi -t), news by posting\n"
    "it to the news server of nntp-server. A message leaves the packet once it was\n"
    "accepted; the others stay queued for the next run.\n"
    "\n"
    "Options:\n"
    "  -n, --dry-run  list what would be sent, send nothing\n"
    "  --home DIR     the home directory (default $HOME)\n"
    "  -q, --quiet    no line per message and no summary\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 when everything queued was sent, 1 when something stays queued or the\n"
    "run could not be finished.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "kelp-send: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    SendOptions options;
    // May stay empty here, as --home can still supply it; the test comes after the options.
    if (const char* home = std::getenv("HOME")) options.home = home;
    const char* kelp = std::getenv("KELP");
    bool quiet = false;
    // Options are taken in order, and --help or --version ends the program at once, before
    // anything is sent. An unknown argument also ends it, so a mistyped option cannot start a real
    // run.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("kelp-send %s\n", kelpVersion);
            return 0;
        } else if (arg == "-n" || arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--home") {
            // Without this test a trailing --home would read past the last argument.
            if (i + 1 >= argc || !*argv[i + 1]) return fail(arg + " needs a directory");
            options.home = argv[++i];
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else {
            return fail("unknown argument " + arg + " (see kelp-send --help)");
        }
    }
    if (options.home.empty()) return fail("HOME is not set");
    // A null pointer must not become a std::string. The empty text makes configurationFiles leave
    // out the store's own file.
    options.configFiles = configurationFiles(kelp ? kelp : "", options.home);
    // A sendmail program that stops reading gives an error to write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    SendSummary summary;
    std::string error;
    // Returns false when the run itself broke off. Messages that merely could not be sent are
    // counted in summary.kept, so both must be looked at for the exit status.
    bool finished = runSend(
        options,
        [&](bool ok, const std::string& line) {
            // Failures go to stderr even with --quiet; successes go to stdout and are what --quiet
            // silences.
            if (!ok)
                std::fprintf(stderr, "kelp-send: %s\n", line.c_str());
            else if (!quiet)
                std::printf("%s\n", line.c_str());
            // Output to a pipe or file is buffered, so without the flush the lines would appear
            // late and out of step with those on stderr.
            std::fflush(stdout);
        },
        summary, error);
    // Printed before the checks below, so that a run that broke off also shows what it did.
    if (!quiet) std::printf("%s\n", sendSummaryLine(summary, options.dryRun).c_str());
    if (!finished) return fail(error);
    // A finished run with messages left in the packet still exits with 1, so a calling script
    // notices them.
    if (summary.kept)
        return fail(std::to_string(summary.kept) + " not sent, kept for the next run");
    return 0;
}
