#pragma once

// Brings the console up on the program's terminal (standard input and output). A display
// smaller than 80 x 24, or no terminal at all, is refused with a message on the error output
// before the screen is touched; the result is then false.
bool openTerminalConsole(const char* programName);
// Chooses the colour or the mono table from the environment alone, without touching the
// terminal: done before the configuration writes its colours into the table.
void selectDisplayPalette();
// Puts the terminal back and drops the console; harmless when none is open.
void closeTerminalConsole();

// What the environment says about the display: tested on its own.
struct DisplayTraits {
    bool utf8 = false;
    bool colour = true;       // the terminal shows colours
    bool monochrome = false;  // the mono table is used
    bool synchronized = true; // synchronized updates are sent
};
// codeset: the locale's, as nl_langinfo(CODESET) tells it once the program's entry code has
// called setlocale(LC_CTYPE, ""); UTF-8 is sent only when it names UTF-8.
DisplayTraits displayTraits(const char* term, const char* noColor, const char* codeset);
