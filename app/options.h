#pragma once
#include <string>

// Which screen the program opens first; the last of -f and -m decides.
enum class FirstScreen { news, folderList, inbox };

// What the command line asks for besides a run: --help and --version answer and end at once.
enum class StartRequest { run, help, version };

struct StartOptions {
    char columnSeparator = char(0xB3);
    FirstScreen firstScreen = FirstScreen::news;
    StartRequest request = StartRequest::run;
};

// Parses the options "c:fm" that lead argv, and the words --help and --version among them
// (the first of those ends the parsing). Words after the options are ignored. On an unknown
// letter or a -c without argument, fills `message` with the line for the error output and
// returns false.
bool parseOptions(int argc, const char* const* argv, StartOptions& options, std::string& message);

// The text of --help and --version, each ending with a newline.
std::string usageText();
std::string versionText();
