// kelp-import: fills Kelp's message store from SOUP packets, mailboxes and single messages.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/version.h"
#include "import/importer.h"
#include "import/stop_request.h"

namespace {

// Printed on stdout by --help. The defaults it names (14 and 30 days) are plain text that nothing
// here ties to ImportOptions, so a changed default has to be changed here too.
const char* const usage =
    "Usage: kelp-import [options] [SOURCE...]\n"
    "Fills the Kelp message store ($KELP) and INBOX ($HOME/mail/INBOX).\n"
    "\n"
    "SOURCE is a SOUP packet: a zip file, or a directory with an AREAS file (news areas go\n"
    "into the newsgroups named by the area and the Newsgroups headers, mail areas into INBOX).\n"
    "A directory without AREAS may hold readable messages, one per file: news/ articles,\n"
    "mail/ mail (*.mbox files are mailboxes; X-Status letters are kept).\n"
    "\n"
    "Options:\n"
    "  --mbox FILE             import an mbox mailbox into INBOX\n"
    "  --mail FILE|DIR         import mail messages, one per file, into INBOX\n"
    "  --news FILE|DIR         import news articles, one per file, by their Newsgroups header\n"
    "  --maildir DIR           import the messages of a Maildir (new/ and cur/) into INBOX:\n"
    "                          those seen (flag S) as read, the others as new\n"
    "  --remove                remove each Maildir message once INBOX holds it on disk\n"
    "  --keep-status           mail that has an X-Status letter keeps it (else it is N, new)\n"
    "  --expire                drop expired articles (after importing, if there are sources)\n"
    "  --known-groups          file only into groups already in the active file or named by a\n"
    "                          packet area; articles naming none go to junk\n"
    "  --default-expiry DAYS   days new groups keep an article (default 14)\n"
    "  --maximum-expiry DAYS   latest an Expires header may keep it, in days (default 30,\n"
    "                          0: no limit)\n"
    "  --store DIR             the message store (default $KELP)\n"
    "  --home DIR              the home directory (default $HOME)\n"
    "  --now SECONDS           take SECONDS since 1970 as the current time\n"
    "  -q, --quiet             no progress line and no summary\n"
    "  -h, --help              show this text\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 when the import was done (damaged messages are skipped with a warning),\n"
    "1 when it could not be done.\n";

// Reads a whole decimal number from 0 to max. A null text is refused, so the result of value() can
// be passed in unchecked. The end test refuses trailing text: "14" gives 14, "14d" stops at the
// 'd' and fails, "-1" fails on the range. value may be overwritten even when the result is false,
// so it counts only after true.
bool parseNumber(const char* text, long long max, long long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success; an error left by an earlier
    // call would make a good number fail.
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0 && value <= max;
}

// Returns the exit status 1, so that a caller can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "kelp-import: %s\n", message.c_str());
    return 1;
}

// Takes the arguments from left to right, checks how they go together, then runs the import; the
// result is the exit status. Nothing is imported until the whole command line has been accepted.
int runProgram(int argc, char** argv) {
    ImportOptions options;
    // The environment is read first, so that --store and --home replace it.
    if (const char* kelp = std::getenv("KELP")) options.store = kelp;
    if (const char* home = std::getenv("HOME")) options.home = home;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it again. Null
        // when none is left; an argument that starts with '-' is taken as the value like any
        // other.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        long long number = 0;
        using Kind = ImportOptions::SourceKind;
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("kelp-import %s\n", kelpVersion);
            return 0;
        } else if (arg == "--mbox" || arg == "--mail" || arg == "--news" || arg == "--maildir") {
            const char* path = value(arg.c_str());
            if (!path || !*path)
                return fail(arg +
                            (arg == "--maildir" ? " needs a directory" : " needs a file name"));
            Kind kind = arg == "--mbox"   ? Kind::Mbox
                        : arg == "--mail" ? Kind::Mail
                        : arg == "--news" ? Kind::News
                                          : Kind::Maildir;
            options.sources.push_back({kind, path});
        } else if (arg == "--remove") {
            options.removeFromMaildir = true;
        } else if (arg == "--keep-status") {
            options.keepStatus = true;
        } else if (arg == "--expire") {
            options.expire = true;
        } else if (arg == "--known-groups") {
            options.defaults.knownGroupsOnly = true;
        } else if (arg == "--default-expiry" || arg == "--maximum-expiry") {
            // The limit also makes the cast below lossless. The conditional picks which of the two
            // fields the assignment goes to.
            if (!parseNumber(value(arg.c_str()), 65535, number))
                return fail(arg + " needs a number of days from 0 to 65535");
            (arg == "--default-expiry" ? options.defaults.defaultDays
                                       : options.defaults.maximumDays) = unsigned(number);
        } else if (arg == "--store" || arg == "--home") {
            const char* dir = value(arg.c_str());
            if (!dir || !*dir) return fail(arg + " needs a directory");
            (arg == "--store" ? options.store : options.home) = dir;
        } else if (arg == "--now") {
            if (!parseNumber(value(arg.c_str()), INT32_MAX, number))
                return fail("--now needs a number of seconds");
            options.now = number;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--") {
            // Advances the outer loop's own i, so that loop ends as well. Packets whose names
            // begin with '-' can be given this way.
            for (++i; i < argc; ++i)
                options.sources.push_back({Kind::Packet, argv[i]});
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg + " (see kelp-import --help)");
        } else {
            options.sources.push_back({Kind::Packet, arg});
        }
    }
    // Checked after the loop, so the order of the options does not matter. --expire is work enough
    // without a source.
    if (options.sources.empty() && !options.expire)
        return fail("nothing to do: give a packet, --mbox, --mail, --news, --maildir or --expire "
                    "(see kelp-import --help)");
    if (options.removeFromMaildir && std::none_of(options.sources.begin(), options.sources.end(),
                                                  [](const ImportOptions::Source& s) {
                                                      return s.kind ==
                                                             ImportOptions::SourceKind::Maildir;
                                                  }))
        return fail("--remove goes with --maildir: only Maildir messages are removed");
    options.progress = !quiet;
    ImportLog log;
    ImportSummary summary;
    std::string error;
    if (!runImport(options, log, summary, error)) return fail(error);
    if (!quiet) std::printf("%s\n", summaryLine(summary).c_str());
    return 0;
}

// Runs in signal context, so only async-signal-safe calls may be added here. It passes the number
// on and returns; main asks for it again through importStopSignal().
extern "C" void onStopSignal(int signal) {
    requestImportStop(signal);
}

// Interrupting, terminating and hanging up stop the run the way a failure does, so that what it
// wrote is put back and its temporary files removed; the signal then ends the process as usual.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a wait for a lock or for unzip sees the signal
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // Installed before any work, so that an early signal is noted too.
    catchStopSignals();
    int status;
    try {
        // Catching the exception here makes sure the stack is unwound, so the destructors of what
        // runProgram held have run before the message is printed. An exception that nobody catches
        // may end the process without that.
        status = runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kelp-import: out of memory\n", stderr);
        status = 1;
    }
    // A run the signal came too late to stop has filed everything and says so.
    if (int signal = importStopSignal(); signal && status != 0) {
        // The default action comes back first; otherwise raise would only call onStopSignal again
        // and return. Ending by the signal lets the parent process see that the run was
        // interrupted, which exit status 1 would not show.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}
