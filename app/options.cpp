/*
 * Parses the command line into StartOptions and supplies the help and version texts. parseOptions
 * walks the words and, inside each, the letters, since several options can share one dash. It
 * prints nothing itself: errors come back in message, and help or version requests in
 * options.request.
 */
#include "app/options.h"

#include <cstring>

#include "foundation/version.h"

namespace {

std::string programName(int argc, const char* const* argv) {
    // argv can be empty or begin with null, and the messages still need a name.
    return argc > 0 && argv[0] ? argv[0] : "kelp";
}

} // namespace

bool parseOptions(int argc, const char* const* argv, StartOptions& options, std::string& message) {
    for (int index = 1; index < argc; ++index) {
        const char* word = argv[index];
        // The first word that is not an option stops the parsing; a lone "-" counts as such a
        // word.
        if (word[0] != '-' || word[1] == '\0') break;
        if (word[1] == '-' && word[2] == '\0') break; // "--" is consumed and ends the options
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "--version") == 0) {
            // word[2] is the letter after the two dashes, 'h' or 'v'.
            options.request = word[2] == 'h' ? StartRequest::help : StartRequest::version;
            return true;
        }
        for (const char* letter = word + 1; *letter; ++letter) {
            // In this switch, continue goes on to the next letter of the word, while break reaches
            // the break below it that ends the word.
            switch (*letter) {
            case 'f':
                options.firstScreen = FirstScreen::folderList;
                continue;
            case 'm':
                options.firstScreen = FirstScreen::inbox;
                continue;
            case 'c':
                if (letter[1] != '\0') {
                    // Only one character is used: "-fc|x" chooses the folder list, sets '|' and
                    // ignores the x.
                    options.columnSeparator = letter[1];
                } else if (index + 1 < argc) {
                    // Advancing index also keeps the argument from being parsed as an option: "-c
                    // -m" sets '-' and leaves firstScreen alone.
                    options.columnSeparator = argv[++index][0];
                } else {
                    message = programName(argc, argv) + ": option requires an argument -- c\n";
                    return false;
                }
                break;
            // Unknown long words end here too: "--foo" fails on its second dash.
            default:
                message = programName(argc, argv) + ": illegal option -- " + *letter + "\n";
                return false;
            }
            break; // the argument of -c took the rest of the word
        }
    }
    return true;
}

std::string usageText() {
    return "Usage: kelp [-c CHAR] [-f] [-m]\n"
           "Reads the news and mail of the Kelp message store ($KELP) on the whole terminal.\n"
           "\n"
           "Options:\n"
           "  -c CHAR     draw CHAR between the columns of the article and message lists\n"
           "  -f          open the mail folder list first\n"
           "  -m          open the INBOX folder first\n"
           "  --help      show this text\n"
           "  --version   show the version\n"
           "\n"
           "Environment: KELP (the message store), HOME, KELPRC (the configuration file to read\n"
           "instead of $HOME/kelp/config), EDITOR. See kelp(1) and, for the settings, kelp(5).\n";
}

std::string versionText() {
    return std::string("kelp ") + kelpVersion + "\n";
}
