/*
 * Feeds command lines to parseOptions and compares the result, the message and the options it
 * fills in. Most of the work is done by one table, in which each row is a command line with its
 * expected outcome. A single loop runs the rows, each with fresh options, so no row depends on
 * another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// `request` comes last and has a default, so only the rows for help and version need to spell it
// out.
struct Case {
    std::vector<const char*> words; // argv, program name first
    bool accepted;
    char separator;
    FirstScreen screen;
    const char* message;
    StartRequest request = StartRequest::run;
};

// The separator expected when no -c is given. The cast gives the same char value whether char is
// signed or not, so the comparison holds on either kind of platform.
constexpr char bar = char(0xB3);
constexpr FirstScreen news = FirstScreen::news;
constexpr FirstScreen folders = FirstScreen::folderList;
constexpr FirstScreen inbox = FirstScreen::inbox;
constexpr StartRequest help = StartRequest::help;
constexpr StartRequest version = StartRequest::version;

TEST(Options, Table) {
    // As an example, "-fc+" is read letter by letter: f chooses the folder list, then c takes the
    // rest of the word, "+", as its argument. In "-cm" the m is used up in the same way, so the
    // first screen stays the news.
    const Case cases[] = {
        {{"kelp"}, true, bar, news, ""},
        // The last of -f and -m decides, grouped or not.
        {{"kelp", "-f"}, true, bar, folders, ""},
        {{"kelp", "-m"}, true, bar, inbox, ""},
        {{"kelp", "-f", "-m"}, true, bar, inbox, ""},
        {{"kelp", "-m", "-f"}, true, bar, folders, ""},
        {{"kelp", "-fm"}, true, bar, inbox, ""},
        {{"kelp", "-mf"}, true, bar, folders, ""},
        {{"kelp", "-fmf"}, true, bar, folders, ""},
        // The argument of -c: rest of the word or the next word; only its first character counts.
        {{"kelp", "-c+"}, true, '+', news, ""},
        {{"kelp", "-c", "+"}, true, '+', news, ""},
        {{"kelp", "-c", "|x"}, true, '|', news, ""},
        {{"kelp", "-c:;"}, true, ':', news, ""},
        {{"kelp", "-fc+"}, true, '+', folders, ""},
        {{"kelp", "-fc", "m"}, true, 'm', folders, ""},
        {{"kelp", "-cm"}, true, 'm', news, ""}, // "m" is the argument, not the flag
        {{"kelp", "-c", "-m"}, true, '-', news, ""},
        {{"kelp", "-c", "+", "-c", "*"}, true, '*', news, ""},
        {{"kelp", "-c", ""}, true, '\0', news, ""},
        // The end of the options: "--" (consumed), "-" alone, or a word without "-".
        {{"kelp", "--", "-x"}, true, bar, news, ""},
        {{"kelp", "-f", "--", "-m"}, true, bar, folders, ""},
        {{"kelp", "-", "-m"}, true, bar, news, ""},
        {{"kelp", "word", "-m", "-x"}, true, bar, news, ""},
        {{"kelp", "-m", "word", "-f"}, true, bar, inbox, ""},
        // Errors name the program as it was called.
        {{"kelp", "-x"}, false, bar, news, "kelp: illegal option -- x\n"},
        {{"./bin/kelp", "-fx"}, false, bar, folders, "./bin/kelp: illegal option -- x\n"},
        {{"kelp", "-c"}, false, bar, news, "kelp: option requires an argument -- c\n"},
        {{"kelp", "-fc"}, false, bar, folders, "kelp: option requires an argument -- c\n"},
        {{"kelp", "-:"}, false, bar, news, "kelp: illegal option -- :\n"},
        {{"kelp", "---"}, false, bar, news, "kelp: illegal option -- -\n"},
        {{"kelp", "-M"}, false, bar, news, "kelp: illegal option -- M\n"},
        {{"kelp", "-f", "-x", "-c"}, false, bar, folders, "kelp: illegal option -- x\n"},
        // --help and --version are whole words at an option's place; the first ends the parsing.
        {{"kelp", "--help"}, true, bar, news, "", help},
        {{"kelp", "--version"}, true, bar, news, "", version},
        {{"kelp", "-fm", "--version"}, true, bar, inbox, "", version},
        {{"kelp", "--help", "--version"}, true, bar, news, "", help},
        {{"kelp", "--version", "-x"}, true, bar, news, "", version},
        {{"kelp", "-c", "--help"}, true, '-', news, ""},
        {{"kelp", "--", "--help"}, true, bar, news, ""},
        {{"kelp", "word", "--version"}, true, bar, news, ""},
        {{"kelp", "--helpme"}, false, bar, news, "kelp: illegal option -- -\n"},
        {{"kelp", "-x", "--help"}, false, bar, news, "kelp: illegal option -- x\n"},
    };
    for (const Case& c : cases) {
        StartOptions options;
        std::string message;
        std::string label;
        // The whole command line is the label, since a failure inside the loop would not tell
        // which row it belongs to.
        for (const char* word : c.words)
            label += std::string(word) + " ";
        // Only the count limits the words here: no null pointer follows them, as one would in
        // main's argv.
        bool accepted = parseOptions(int(c.words.size()), c.words.data(), options, message);
        EXPECT_EQ(accepted, c.accepted) << label;
        EXPECT_EQ(message, c.message) << label;
        // After a refusal only the message is compared. The separator and screen in those rows,
        // such as `folders` for "-fx", are not checked.
        if (accepted) {
            EXPECT_EQ(options.columnSeparator, c.separator) << label;
            EXPECT_EQ(options.firstScreen, c.screen) << label;
            EXPECT_EQ(options.request, c.request) << label;
        }
    }
}

// With a count of 0 there is not even a program name, only the null pointer, and parsing must
// accept this without reading a word.
TEST(Options, NoProgramNameStillReports) {
    const char* words[] = {nullptr};
    StartOptions options;
    std::string message;
    EXPECT_TRUE(parseOptions(0, words, options, message));
}

} // namespace
