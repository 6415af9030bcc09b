#include "app/options.h"

namespace {

std::string programName(int argc, const char* const* argv) {
    return argc > 0 && argv[0] ? argv[0] : "kelp";
}

} // namespace

bool parseOptions(int argc, const char* const* argv, StartOptions& options, std::string& message) {
    for (int index = 1; index < argc; ++index) {
        const char* word = argv[index];
        if (word[0] != '-' || word[1] == '\0') break;
        if (word[1] == '-' && word[2] == '\0') break; // "--" is consumed and ends the options
        for (const char* letter = word + 1; *letter; ++letter) {
            switch (*letter) {
            case 'f':
                options.firstScreen = FirstScreen::folderList;
                continue;
            case 'm':
                options.firstScreen = FirstScreen::inbox;
                continue;
            case 'c':
                if (letter[1] != '\0') {
                    options.columnSeparator = letter[1];
                } else if (index + 1 < argc) {
                    options.columnSeparator = argv[++index][0];
                } else {
                    message = programName(argc, argv) + ": option requires an argument -- c\n";
                    return false;
                }
                break;
            default:
                message = programName(argc, argv) + ": illegal option -- " + *letter + "\n";
                return false;
            }
            break; // the argument of -c took the rest of the word
        }
    }
    return true;
}
