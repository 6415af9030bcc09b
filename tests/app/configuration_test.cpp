/*
 * Runs configuration text through the real file readers and compares the resulting settings as
 * strings. The ConfigLine tests mostly read one file into a fresh set of settings and look at one
 * value, which keeps their tables to three strings a row. The ConfigurationFiles tests build a
 * small directory tree and call the full start-up read, where the order of files, the editor
 * override, the required settings and the aliases come into play.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "app/colour_setting.h"
#include "app/configuration.h"
#include "foundation/owned_string.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "tests/app/temp_tree.h"
#include "ui/palette.h"

namespace {

// A profile, store, palette and quote prefix of their own, as the program's start them.
struct Configured {
    // The target refers to the four members before it, so they must be declared first. A copy of
    // this struct would have a target that still writes to the original's members.
    UserProfile profile;
    MessageStore store;
    Palette palette = colourTable;
    OwnedString quote{"> "};
    SettingsTarget target{profile, store, palette, quote};

    // Reads a single file directly, so neither the check for required settings nor the reading of
    // aliases takes part. A second call adds to what the first one set.
    void readFrom(const std::string& text) {
        TempTree tree;
        tree.write("config", text);
        readConfigFile(tree.path("config"), target);
    }
};

std::string hex(unsigned value) {
    // Room for "0x", five digits and the terminator. Attribute bytes need two digits, and the
    // padding keeps 7 as "0x07".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The quotes make leading and trailing blanks visible in a failure and keep an empty value apart
// from one never set.
std::string text(const Setting& setting) {
    return setting ? "\"" + *setting + "\"" : "unset";
}

// Every setting by a short name, as text.
std::string setting(const Configured& c, const std::string& name) {
    // The map is built anew on each call and its functions hold references to locals, so they must
    // be called before this function returns. Only the one asked for is run.
    const UserProfile& p = c.profile;
    const std::map<std::string, std::function<std::string()>> settings = {
        {"aliases", [&] { return p.aliasesPath; }},
        {"Bcc", [&] { return text(p.bcc); }},
        {"Cc", [&] { return text(p.cc); }},
        {"compress", [&] { return c.store.compress; }},
        {"editor", [&] { return text(p.editor); }},
        {"host", [&] { return text(p.host); }},
        {"name", [&] { return text(p.name); }},
        {"Organization", [&] { return text(p.organization); }},
        {"reply", [&] { return text(p.reply); }},
        {"Reply-To", [&] { return text(p.replyTo); }},
        {"quote", [&] { return "\"" + std::string(c.quote.text()) + "\""; }},
        {"sent-mail", [&] { return text(p.sentMail); }},
        {"sent-news", [&] { return text(p.sentNews); }},
        {"spell", [&] { return text(p.spell); }},
        {"signature", [&] { return text(p.signature); }},
        {"uncompress", [&] { return c.store.uncompress; }},
        {"user", [&] { return text(p.user); }},
        {"charset", [&] { return std::string(p.charsetTranslation ? "on" : "off"); }},
        {"charset-utf8", [&] { return std::string(p.charsetUtf8 ? "on" : "off"); }},
        {"message", [&] { return std::string(p.messageLine ? "on" : "off"); }},
        {"context", [&] { return std::to_string(p.contextLines); }},
        {"hide",
         [&] {
             std::string all;
             // Joined with commas in stored order, so a row checks the order of the headers as
             // well as their names.
             for (const std::string& h : p.hiddenHeaders)
                 all += (all.empty() ? "" : ",") + h;
             return all;
         }},
        {"pager",
         [&] {
             // The four attributes come in the order header, body, quoted, more; the expected
             // strings in the tables depend on it.
             return hex(p.headerColour) + " " + hex(p.bodyColour) + " " + hex(p.quotedColour) +
                    " " + hex(p.moreColour);
         }},
        {"headers",
         [&] {
             std::string all;
             for (const auto& [field, attribute] : p.headerColours)
                 all += (all.empty() ? "" : ",") + field + "=" + hex(attribute);
             return all;
         }},
    };
    // Palette entries are asked for by number: "palette20" leaves "20" after the seven letters and
    // gives entry 20. Any other name must be in the map, or at() throws and the test fails.
    if (name.rfind("palette", 0) == 0) return hex(c.palette[std::stoi(name.substr(7))]);
    return settings.at(name)();
}

// One row: the text of the file, the name that setting() knows, and the value expected there.
struct Case {
    const char* lines;
    const char* setting;
    const char* value;
};

// The array size is deduced from the braced list, so rows can be added without a count.
template <size_t N> void checkAll(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        // Made inside the loop so that no row sees what an earlier one set; rows that need two
        // steps put both lines in their own text.
        Configured configured;
        configured.readFrom(c.lines);
        EXPECT_EQ(setting(configured, c.setting), c.value) << "lines: \"" << c.lines << '"';
    }
}

TEST(ConfigLine, Defaults) {
    // The last row points into a temporary string. It lives until the checkAll call has finished,
    // which is long enough; a named array of such rows would be left with a dangling pointer.
    checkAll({
        {"", "compress", "zip -jmqr %f %d"},
        {"", "uncompress", "unzip -oq %f -d %d"},
        {"", "quote", "\"> \""},
        {"", "editor", "unset"},
        {"", "charset", "off"},
        {"", "charset-utf8", "off"},
        {"", "message", "on"},
        {"", "context", "0"},
        {"", "hide", ""},
        {"", "pager", "0x03 0x02 0x06 0x20"},
        {"", "headers", "From=0x09,Subject=0x07"},
        {"", "palette2", hex(colourTable[WINDOW_TEXT]).c_str()},
    });
}

TEST(ConfigLine, StringValues) {
    // In "editor = vi" the blank ends the keyword, so the equals sign becomes part of the value.
    // In "=editor=vi" the leading sign is skipped like a blank, and the second one ends the
    // keyword.
    checkAll({
        // The value starts right after the one character that ends the keyword.
        {"editor vi\n", "editor", "\"vi\""},
        {"editor=vi\n", "editor", "\"vi\""},
        {"editor\tvi\n", "editor", "\"vi\""},
        {"editor = vi\n", "editor", "\"= vi\""},
        {"editor  vi\n", "editor", "\" vi\""},
        {"editor vi  \n", "editor", "\"vi  \""},
        {"editor vi # not a comment\n", "editor", "\"vi # not a comment\""},
        {"editor vi", "editor", "\"vi\""},
        {"  editor vi\n", "editor", "\"vi\""},
        {"=editor=vi\n", "editor", "\"vi\""},
        {"EdItOr vi\n", "editor", "\"vi\""},
        {"Organization = Acme\n", "Organization", "\"= Acme\""},
        {"Organization=Acme\n", "Organization", "\"Acme\""},
        {"quote  \n", "quote", "\" \""},
        // No value: the line changes nothing.
        {"editor\n", "editor", "unset"},
        {"editor \n", "editor", "unset"},
        {"editor", "editor", "unset"},
        {"editor vi\neditor\n", "editor", "\"vi\""},
        // The last line read wins; a continued line is one value joined directly.
        {"editor a\neditor b\n", "editor", "\"b\""},
        {"signature /home/u/\\\n.sig\n", "signature", "\"/home/u/.sig\""},
        // Comments and unknown words.
        {"# editor vi\n", "editor", "unset"},
        {"   #editor vi\n", "editor", "unset"},
        {"editors vi\n", "editor", "unset"},
        {"\n\t\n", "editor", "unset"},
    });
}

TEST(ConfigLine, EveryStringKey) {
    // The keywords are written here in a case that often differs from the header's usual spelling,
    // as in "CC" and "bcc". Values are stored as given: "~" and the % marks are not expanded at
    // this stage.
    checkAll({
        {"aliases /a/b\n", "aliases", "/a/b"},
        {"bcc me@h\n", "Bcc", "\"me@h\""},
        {"CC you@h\n", "Cc", "\"you@h\""},
        {"compress tar cf %f %d\n", "compress", "tar cf %f %d"},
        {"host example.org\n", "host", "\"example.org\""},
        {"name A. User\n", "name", "\"A. User\""},
        {"organization Acme\n", "Organization", "\"Acme\""},
        {"reply /tmp/reply.zip\n", "reply", "\"/tmp/reply.zip\""},
        {"reply-to a@b\n", "Reply-To", "\"a@b\""},
        {"quote | \n", "quote", "\"| \""},
        {"sent-mail sent\n", "sent-mail", "\"sent\""},
        {"sent-news posted\n", "sent-news", "\"posted\""},
        {"spell ispell %s\n", "spell", "\"ispell %s\""},
        {"signature ~/.sig\n", "signature", "\"~/.sig\""},
        {"uncompress unzip %f\n", "uncompress", "unzip %f"},
        {"user au\n", "user", "\"au\""},
        {"editor vi\n", "editor", "\"vi\""},
    });
}

TEST(ConfigLine, WordValues) {
    // These keys take words instead of the rest of the line, so extra blanks before a word do not
    // matter. An unknown charset word turns both charset flags off, while a line with no word
    // leaves them alone. For message, a word other than "on" means off. A context count outside 0
    // .. 65535 or with stray letters is ignored, and the earlier count stays.
    checkAll({
        {"charset iso-8859-1\n", "charset", "on"},
        {"charset=ISO-8859-1\n", "charset", "on"},
        {"CHARSET  iso-8859-1 extra\n", "charset", "on"},
        {"charset iso-8859-1\ncharset latin1\n", "charset", "off"},
        {"charset iso-8859-1\ncharset\n", "charset", "on"},
        {"charset iso-8859-1\ncharset = iso-8859-1\n", "charset", "off"}, // "=" is the word
        // The last charset line wins: UTF-8 and ISO-8859-1 exclude each other.
        {"charset UTF-8\n", "charset-utf8", "on"},
        {"charset utf8\n", "charset-utf8", "on"},
        {"charset utf-8\n", "charset", "off"},
        {"charset utf-8\ncharset iso-8859-1\n", "charset-utf8", "off"},
        {"charset iso-8859-1\ncharset utf-8\n", "charset", "off"},
        {"charset iso-8859-1\n", "charset-utf8", "off"},
        {"message off\n", "message", "off"},
        {"message OFF\nmessage On\n", "message", "on"},
        {"message yes\n", "message", "off"},
        {"message\n", "message", "on"},
        {"next-screen-context-lines 3\n", "context", "3"},
        {"next-screen-context-lines=5\n", "context", "5"},
        {"NEXT-SCREEN-CONTEXT-LINES 65535\n", "context", "65535"},
        {"next-screen-context-lines 65536\n", "context", "0"},
        {"next-screen-context-lines -1\n", "context", "0"},
        {"next-screen-context-lines 4x\n", "context", "0"},
        {"next-screen-context-lines\n", "context", "0"},
        {"next-screen-context-lines 2\nnext-screen-context-lines x\n", "context", "2"},
        {"hide Path\n", "hide", "Path"},
        {"hide Path\nhide Lines\n", "hide", "Lines"},
        {"hide Path Lines\tX-\n", "hide", "Path,Lines,X-"},
        {"hide=Path\n", "hide", "Path"},
        {"hide = Path\n", "hide", "=,Path"},
        {"hide Path \\\n Lines\n", "hide", "Path,Lines"},
        {"hide Path\nhide\n", "hide", ""}, // a bare hide shows every header again
        {"hide Path\n# hide Lines\n", "hide", "Path"},
    });
}

TEST(ConfigLine, Colours) {
    // An attribute is background * 16 + foreground: yellow (14) on blue (1) is 0x1E. The
    // foreground is named first. Rows that expect 0x20 for palette20, or 0x07 for palette2, show a
    // rejected line leaving the default in place: an unknown name, a number above 15 or a missing
    // background. Numbers are decimal even with leading zeros, so 015 is 15. A header- entry is
    // matched ignoring case and keeps its first spelling, so X and x share one entry.
    checkAll({
        {"COLOR window-text yellow blue\n", "palette2", "0x1E"},
        {"color list-select 15 1\n", "palette20", "0x1F"},
        {"color list-select 16 1\n", "palette20", "0x20"},
        {"color list-select white\n", "palette20", "0x20"},
        {"color list-select\n", "palette20", "0x20"},
        {"color list-select white blue extra\n", "palette20", "0x1F"},
        {"color list-select 1x 1\n", "palette20", "0x20"},
        {"color list-select 015 00\n", "palette20", "0x0F"},
        {"color list-select 99999999999999999999 1\n", "palette20", "0x20"},
        {"color list-select whit blue\n", "palette20", "0x20"},
        {"color List-Select LightMagenta DARKGRAY\n", "palette20", "0x8D"},
        {"color=window-text yellow blue\n", "palette2", "0x1E"},
        {"color = window-text yellow blue\n", "palette2", "0x07"},
        {"color window-text=yellow blue\n", "palette2", "0x07"},
        {"color window-text \\\n yellow blue\n", "palette2", "0x1E"},
        {"color window-border white white\n", "palette0", "0xFF"},
        // Roles without a configuration name keep their colours.
        {"color menu-title red blue\n", "palette4", hex(colourTable[MENU_TITLE]).c_str()},
        {"color alert-text red blue\n", "palette16", hex(colourTable[ALERT_TEXT]).c_str()},
        // The pager roles and the header- entries.
        {"color header 14 1\n", "pager", "0x1E 0x02 0x06 0x20"},
        {"color BODY lightgray black\ncolor quoted 1 0\ncolor More 0 3\n", "pager",
         "0x03 0x07 0x01 0x30"},
        {"color header-From 12 0\n", "headers", "From=0x0C,Subject=0x07"},
        {"color HEADER-subject 1 2\n", "headers", "From=0x09,Subject=0x21"},
        {"color header-Newsgroups yellow black\n", "headers",
         "From=0x09,Subject=0x07,Newsgroups=0x0E"},
        {"color header-X 1 0\ncolor header-x 2 0\n", "headers", "From=0x09,Subject=0x07,X=0x02"},
        {"color header- 1 2\n", "headers", "From=0x09,Subject=0x07"},
        {"color header- 1 2\n", "pager", "0x03 0x02 0x06 0x20"},
        {"color header-From 12\n", "headers", "From=0x09,Subject=0x07"},
        {"color headers 1 2\n", "pager", "0x03 0x02 0x06 0x20"},
    });
}

TEST(ConfigLine, EveryWindowRoleWritesItsPaletteEntry) {
    // Pairs of configuration name and palette index. The indexes are written as plain numbers so
    // that a reordering of the roles shows up here.
    const std::pair<const char*, int> roles[] = {
        {"window-border", 0},      {"window-title", 1}, {"window-text", 2},  {"list-border", 17},
        {"list-title", 18},        {"list-text", 19},   {"list-select", 20}, {"form-border", 9},
        {"form-title", 10},        {"form-text", 11},   {"form-active", 12}, {"form-inactive", 13},
        {"menu-border", 3},        {"menu-text", 5},    {"menu-select", 6},  {"menu-hotkey", 7},
        {"menu-select-hotkey", 8},
    };
    for (auto [name, number] : roles) {
        Configured configured;
        configured.readFrom(std::string("color ") + name + " lightred cyan\n");
        // Goes over the whole palette, so a name that also changed a neighbouring role would fail.
        // Light red (12) on cyan (3) gives 12 + 3 * 16 = 0x3C.
        for (int role = 0; role < PALETTE_ROLES; ++role)
            EXPECT_EQ(configured.palette[role], role == number ? 0x3C : colourTable[role])
                << name << " role " << role;
        // The lookup by name must agree with the entry that the color line wrote.
        EXPECT_EQ(windowRoleNamed(name), number);
    }
}

TEST(ConfigLine, ColourNamesAndNumbers) {
    // The position in this list is the colour's number, so the order matters. The mixed case
    // checks that names match regardless of case.
    const char* names[] = {"black",    "BLUE",         "Green",      "cyan",
                           "red",      "magenta",      "brown",      "lightgray",
                           "darkgray", "lightblue",    "lightgreen", "lightcyan",
                           "lightred", "lightmagenta", "yellow",     "white"};
    for (int number = 0; number < 16; ++number) {
        EXPECT_EQ(parseColour(names[number]), number) << names[number];
        EXPECT_EQ(parseColour(std::to_string(number)), number);
    }
    // -1 stands for no colour. Signs, blanks and fractions are refused, and gray is accepted only
    // in the spelling with an a.
    for (const char* bad : {"", "16", "-1", "+1", "grey", "lightgrey", "1.0", " 1"})
        EXPECT_EQ(parseColour(bad), -1) << bad;
}

TEST(ConfigLine, HeaderColourTableHoldsTwentyFiveEntries) {
    Configured configured;
    std::string lines;
    // From and Subject are there from the start, so 23 of these 24 fields fit: X-Field0 takes
    // entry 2, X-Field22 takes entry 24, and X-Field23 finds the table full.
    for (int i = 0; i < 24; ++i)
        lines += "color header-X-Field" + std::to_string(i) + " 1 0\n";
    lines += "color header-from 4 0\n"; // a known name is still updated
    configured.readFrom(lines);
    const auto& entries = configured.profile.headerColours;
    ASSERT_EQ(entries.size(), 25u);
    // An update writes over the existing entry, keeping its place and its spelling "From".
    // Foreground 4 on background 0 is 0x04.
    EXPECT_EQ(entries[0], (std::pair<std::string, uint8_t>{"From", 0x04}));
    EXPECT_EQ(entries[24].first, "X-Field22");
    for (const auto& entry : entries)
        EXPECT_NE(entry.first, "X-Field23");
}

// Configuration files in their order, with the environment passed in.
class ConfigurationFiles : public ::testing::Test {
  protected:
    // Only the directories are made. Each test writes the files it needs, and a file it does not
    // write counts as missing.
    void SetUp() override {
        tree.makeDirectory("store");
        tree.makeDirectory("home/kelp");
        configured.store.root = tree.path("store");
        configured.profile.programDir = tree.path("home/kelp");
    }
    // Gives the name of the first required setting that is still unset, or null when none is
    // missing. The arguments stand in for the environment, so the tests do not depend on the
    // variables of the machine they run on.
    const char* read(const char* kelprc = nullptr, const char* editor = nullptr) {
        return readConfiguration(configured.target, kelprc, editor);
    }

    // The smallest text that passes the check. It ends in a newline, so further lines can be
    // appended to it.
    static constexpr const char* required = "editor e\nhost h\nname n\nuser u\nreply r\n";
    TempTree tree;
    Configured configured;
};

// The files are merged setting by setting: the user's file overrides the editor and leaves the
// store's host as it was.
TEST_F(ConfigurationFiles, StoreConfigFirstThenTheUsers) {
    tree.write("store/config", "editor store\nhost store\nname n\nuser u\nreply r\n");
    tree.write("home/kelp/config", "editor mine\n");
    EXPECT_EQ(read(), nullptr);
    EXPECT_EQ(setting(configured, "editor"), "\"mine\"");
    EXPECT_EQ(setting(configured, "host"), "\"store\"");
}

TEST_F(ConfigurationFiles, KelprcReplacesTheUsersConfig) {
    tree.write("store/config", "host store\n");
    tree.write("home/kelp/config", "editor mine\nname n\nuser u\nreply r\n");
    tree.write("rc", "editor rc\nhost rc-host\nname n\nuser u\nreply r\n");
    std::string rc = tree.path("rc");
    EXPECT_EQ(read(rc.c_str()), nullptr);
    EXPECT_EQ(setting(configured, "editor"), "\"rc\"");
    EXPECT_EQ(setting(configured, "host"), "\"rc-host\"");

    // A fresh set of settings, since the first one already has an editor and would hide the
    // result. The missing editor proves the point: HOME/kelp/config does name one, but it was not
    // read.
    Configured second;
    second.store.root = configured.store.root;
    second.profile.programDir = configured.profile.programDir;
    std::string missing = tree.path("missing-rc");
    // An unreadable KELPRC still keeps HOME/kelp/config from being read.
    EXPECT_STREQ(readConfiguration(second.target, missing.c_str(), nullptr), "editor");
    EXPECT_EQ(setting(second, "host"), "\"store\"");
}

TEST_F(ConfigurationFiles, EditorVariableWins) {
    tree.write("home/kelp/config", required);
    // The value is taken whole, with its blank and option, and overrides the one from the file.
    EXPECT_EQ(read(nullptr, "emacs -nw"), nullptr);
    EXPECT_EQ(setting(configured, "editor"), "\"emacs -nw\"");
}

TEST_F(ConfigurationFiles, RequiredSettingsInOrder) {
    // The check goes editor, host, name, user, reply, whatever the order of the lines. An editor
    // given from outside satisfies the first, so the second row reports host. A keyword without a
    // value counts as missing.
    struct Case {
        const char* lines;
        const char* editor;
        const char* missing;
    } cases[] = {
        {"# editor e\n# host h\n#name n\n  # user u\n#reply r\n", nullptr, "editor"},
        {"# editor e\n# host h\n#name n\n  # user u\n#reply r\n", "vi", "host"},
        {"", nullptr, "editor"},
        {"editor e\n", nullptr, "host"},
        {"editor e\nhost h\n", nullptr, "name"},
        {"editor e\nhost h\nname n\n", nullptr, "user"},
        {"editor e\nhost h\nname n\nuser u\n", nullptr, "reply"},
        {"reply r\nuser u\nname n\nhost h\n", nullptr, "editor"},
        {"editor\nhost h\nname n\nuser u\nreply r\n", nullptr, "editor"},
        {required, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The file is rewritten for each row, but settings would pile up in a shared target, so
        // each row starts with its own.
        Configured fresh;
        fresh.store.root = configured.store.root;
        fresh.profile.programDir = configured.profile.programDir;
        tree.write("home/kelp/config", c.lines);
        const char* missing = readConfiguration(fresh.target, nullptr, c.editor);
        // Compared as strings, because comparing two char pointers would compare addresses. Null
        // becomes "none" first, as a string cannot be made from it.
        EXPECT_EQ(missing ? std::string(missing) : "none", c.missing ? c.missing : "none")
            << c.lines;
    }
}

// Neither case is an error of its own: with nothing read, the report is simply the first required
// setting.
TEST_F(ConfigurationFiles, MissingFilesAreSkipped) {
    EXPECT_STREQ(read(), "editor");
    tree.makeDirectory("store/config"); // a directory cannot be read as a file either
    EXPECT_STREQ(read(), "editor");
}

TEST_F(ConfigurationFiles, AliasesFromTheirFileAfterTheCheck) {
    tree.write("home/kelp/aliases", "joe joe@example.org\n");
    tree.write("home/kelp/config", required);
    EXPECT_EQ(read(), nullptr);
    // Without an aliases line, the path is derived from the program directory.
    EXPECT_EQ(configured.profile.aliasesPath, tree.path("home/kelp/aliases"));
    OwnedString expansion;
    EXPECT_TRUE(configured.profile.aliases.lookup("joe", expansion));
    EXPECT_STREQ(expansion.text(), "joe@example.org");
}

TEST_F(ConfigurationFiles, AliasesKeyMovesTheFile) {
    tree.write("home/kelp/aliases", "joe old\n");
    tree.write("other", "joe new\n");
    // Both alias files exist and define the same name, so the expansion tells which one was read.
    tree.write("home/kelp/config", std::string(required) + "aliases " + tree.path("other") + "\n");
    EXPECT_EQ(read(), nullptr);
    OwnedString expansion;
    EXPECT_TRUE(configured.profile.aliases.lookup("joe", expansion));
    EXPECT_STREQ(expansion.text(), "new");
}

TEST_F(ConfigurationFiles, NoAliasesReadWhenASettingIsMissing) {
    tree.write("home/kelp/aliases", "joe joe@example.org\n");
    // With no config file the check stops at the editor, and the alias file, though present, must
    // leave no entry behind.
    EXPECT_STREQ(read(), "editor");
    OwnedString expansion;
    EXPECT_FALSE(configured.profile.aliases.lookup("joe", expansion));
}

} // namespace
