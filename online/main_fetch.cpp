// kelp-fetch: brings the new articles of the subscribed newsgroups from a news server into
// Kelp's message store.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/version.h"
#include "online/fetch_run.h"
#include "online/news_server_config.h"

namespace {

const char* const usage =
    "Usage: kelp-fetch [options]\n"
    "Brings the new articles of the groups subscribed in $HOME/kelp/newsrc from the news\n"
    "server named by nntp-server in the configuration file into the Kelp message store\n"
    "($KELP). New groups of the server are added to the store's group list.\n"
    "\n"
    "Options:\n"
    "  --store DIR    the message store (default $KELP)\n"
    "  --home DIR     the home directory (default $HOME)\n"
    "  -q, --quiet    no progress line and no summary\n"
    "  --version      show the version\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 when every subscribed group was fetched, 1 when the run could not be\n"
    "finished (what was fetched until then is kept, and the next run goes on from there).\n";

// The one thing the handler writes. This type may be set in a signal handler and read by the
// running program.
volatile std::sig_atomic_t stopSignal = 0;

// Only notes the signal; the fetch sees it through stopRequested and commits what it has before
// ending.
void onStopSignal(int signal) {
    stopSignal = signal;
}

// No SA_RESTART: a signal ends the wait for the server at once.
void catchStopSignals() {
    // Zeroed, so no flags are set and a blocking call returns with EINTR when a signal arrives.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Writing to a connection the server has closed then gives an error that can be reported,
    // instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kelp-fetch: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    FetchOptions options;
    // The environment gives the defaults, which the options below replace. An unset variable
    // leaves the string empty, and runFetch reports that.
    if (const char* kelp = std::getenv("KELP")) options.store = kelp;
    if (const char* home = std::getenv("HOME")) options.home = home;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("kelp-fetch %s\n", kelpVersion);
            return 0;
        } else if (arg == "--store" || arg == "--home") {
            // An empty directory is refused like a missing one. The message needs the option's
            // name, so the argument index moves on only after this test.
            if (i + 1 >= argc || !*argv[i + 1]) return fail(arg + " needs a directory");
            (arg == "--store" ? options.store : options.home) = argv[++i];
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else {
            return fail("unknown argument " + arg + " (see kelp-fetch --help)");
        }
    }
    // Comes after the options are read, because --store and --home decide which files these are.
    options.configFiles = configurationFiles(options.store, options.home);
    options.progress = !quiet;
    options.stopRequested = [] { return stopSignal != 0; };
    catchStopSignals();

    ImportLog log(true, "kelp-fetch");
    FetchSummary summary;
    std::string error;
    bool done = runFetch(options, log, summary, error);
    // A run that failed still prints its summary when it filed articles, since those stay in the
    // store. The reason follows on stderr, also with --quiet.
    if (!quiet && (done || summary.articles > 0))
        std::printf("%s\n", fetchSummaryLine(summary).c_str());
    if (!done) return fail(error);
    return 0;
}
