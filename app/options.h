#pragma once
#include <string>

// Which screen the program opens first; the last of -f and -m decides.
enum class FirstScreen { news, folderList, inbox };

struct StartOptions {
    char columnSeparator = char(0xB3);
    FirstScreen firstScreen = FirstScreen::news;
};

// Parses the options "c:fm" that lead argv. Words after the options are ignored. On an unknown
// letter or a -c without argument, fills `message` with the line for the error output and
// returns false.
bool parseOptions(int argc, const char* const* argv, StartOptions& options, std::string& message);
