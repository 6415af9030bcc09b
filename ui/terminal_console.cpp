/*
 * Decides from the environment what the terminal can show, and opens the console on standard input
 * and output. openTerminalConsole makes its checks before the backend touches the terminal, so
 * refusals appear on the ordinary screen. It then hands the backend to startConsole, and
 * closeTerminalConsole ends the session.
 */
#include "ui/terminal_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <unistd.h>

#include "ui/console.h"
#include "ui/terminal_backend.h"

namespace {
// Null reads as empty, and only ASCII letters change, whatever the locale.
std::string lowered(const char* text) {
    std::string result(text ? text : "");
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return result;
}

bool endsWith(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    // The length test comes first because size() - n would wrap around for a shorter text.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// An unset TERM counts as colourless, as do "vt220" and "xterm-mono".
bool termWithoutColours(const std::string& term) {
    if (term.empty() || term == "dumb" || term.rfind("vt", 0) == 0) return true;
    return endsWith(term, "-m") || endsWith(term, "-mono") || endsWith(term, "-nocolor") ||
           term.find("-m-") != std::string::npos;
}
} // namespace

// A non-empty NO_COLOR sets monochrome but leaves colour on: "xterm" with NO_COLOR=1 gives both
// true, so the palette changes while the renderer options stay.
DisplayTraits displayTraits(const char* term, const char* noColor, const char* codeset) {
    DisplayTraits traits;
    std::string set = lowered(codeset);
    traits.utf8 = set == "utf-8" || set == "utf8";
    std::string name = lowered(term);
    traits.colour = !termWithoutColours(name);
    traits.monochrome = !traits.colour || (noColor && *noColor);
    traits.synchronized = traits.colour && name.rfind("linux", 0) != 0;
    return traits;
}

namespace {
// nl_langinfo answers for the current locale, so setlocale must have run before this for the
// user's codeset to be seen.
DisplayTraits environmentTraits() {
    return displayTraits(std::getenv("TERM"), std::getenv("NO_COLOR"), nl_langinfo(CODESET));
}
} // namespace

void selectDisplayPalette() {
    if (environmentTraits().monochrome) useMonochrome();
}

bool openTerminalConsole(const char* programName) {
    const char* name = programName && *programName ? programName : "kelp";
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", name);
        return false;
    }
    int width = 0, height = 0;
    if (!terminalSize(STDOUT_FILENO, width, height)) {
        std::fprintf(stderr, "%s: cannot tell the size of the terminal\n", name);
        return false;
    }
    // 80 by 24 is accepted, 79 by 24 refused.
    if (width < 80 || height < 24) {
        std::fprintf(stderr,
                     "%s: the terminal is %d columns by %d rows; it must be at least 80 by 24\n",
                     name, width, height);
        return false;
    }
    DisplayTraits traits = environmentTraits();
    TerminalRenderer::Options options;
    options.utf8 = traits.utf8;
    options.colour = traits.colour;
    options.synchronized = traits.synchronized;
    options.eraseWithColour = traits.colour;
    auto backend =
        std::make_unique<TerminalBackend>(STDIN_FILENO, STDOUT_FILENO, options, traits.utf8);
    if (!backend->open()) {
        std::fprintf(stderr, "%s: cannot set up the terminal\n", name);
        return false;
    }
    startConsole(std::move(backend));
    if (traits.monochrome) useMonochrome();
    return true;
}

void closeTerminalConsole() {
    stopConsole();
}
