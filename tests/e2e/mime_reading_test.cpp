// Today's messages through the real program in a UTF-8 terminal: encoded subjects and names in
// the message list, decoded bodies in the pager, the stored bytes on V, and a part saved from
// the list of parts. 8-bit mail with `charset iso-8859-1` keeps its old glyphs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/e2e/mail_support.h"

namespace {

std::string corpus(const char* name) {
    std::ifstream in(harness::sourceDir() + "/../shared/corpora/notmuch-mail/" + name,
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A base64 UTF-8 body under a base64 UTF-8 subject, as many mailers send them.
const char* const base64Message = "From: =?utf-8?b?SsO2cmc=?= <j@example.org>\n"
                                  "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgTcO8bmNoZW4=?=\n"
                                  "MIME-Version: 1.0\n"
                                  "Content-Type: text/plain; charset=UTF-8\n"
                                  "Content-Transfer-Encoding: base64\n"
                                  "\n"
                                  "SGFsbG8gYXVzIE3DvG5jaGVuLCBzY2jDtm5lIEdyw7zDn2UhCg==\n";

// Wide characters: 41 of them take 82 cells, more than the subject column's 55.
const char* const wideSubject =
    "From: ken@example.org\nSubject: "
    "=?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN44GM44Go44Gm44KC6ZW344GP44Gm5LiA6Kan44Gu5bmF44Gr5Y+O44G+"
    "44KJ44Gq44GE5aC05ZCI44Gu6KGo56S644KS56K644GL44KB44KL44Gf44KB44Gu6aGM5ZCN44Gn44GZ?=\n\nbody\n";

class MimeReading : public MailRun {
  protected:
    void SetUp() override {
        MailRun::SetUp();
        std::string inbox;
        for (const std::string& text :
             {corpus("default/cur/53:2,"), corpus("html/embedded-image"),
              corpus("attachment/x-gtar-compressed.eml"), corpus("html/attribute-text"),
              std::string(base64Message), std::string(wideSubject)})
            inbox += record(text);
        ASSERT_TRUE(box.writeFile("home/mail/INBOX", inbox));
    }
    // Opens the message whose row shows the text and waits for the pager's first page.
    void open(const std::string& rowText) {
        int row = rowOf(rowText);
        ASSERT_GT(row, 0) << term->screenText();
        for (int i = 1; i < row; ++i)
            term->press("Down");
        term->press("Enter");
        ASSERT_TRUE(term->waitForText("--")) << term->screenText();
        ASSERT_TRUE(term->waitQuiet());
    }
    void back() {
        term->press("q");
        ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
        term->press("Home");
        ASSERT_TRUE(term->waitQuiet());
    }
};

TEST_F(MimeReading, ListShowsDecodedSubjectsAndNames) {
    startInbox();
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_GT(rowOf(" Essai accentué "), 0) << term->screenText();
    EXPECT_GT(rowOf(" Tack alla trafikanter och fotgängare! "), 0) << term->screenText();
    EXPECT_GT(rowOf(" Grüße aus München "), 0) << term->screenText();
    int row = rowOf(" Grüße aus München ");
    ASSERT_GT(row, 0);
    // The author column after the subject's 55 cells and the separator.
    EXPECT_EQ(trimmed(term->text(row, 58, 18)), "Jörg") << term->rowText(row);
    EXPECT_EQ(rowOf("=?"), -1) << term->screenText();
    // The wide subject is shortened by cells: the separator stays in its column.
    int wide = rowOf("ken@example.org");
    ASSERT_GT(wide, 0) << term->screenText();
    EXPECT_EQ(term->glyph(57, wide), U'│') << term->rowText(wide);
    EXPECT_NE(term->rowText(wide).find("..."), std::string::npos) << term->rowText(wide);
    EXPECT_EQ(term->glyph(2, wide), U'日') << term->rowText(wide);
    term->press("Esc");
    waitExit();
}

TEST_F(MimeReading, PagerShowsDecodedBodies) {
    startInbox();
    ASSERT_TRUE(term->waitQuiet());
    struct Case {
        const char* row;
        const char* shown;
        const char* notShown;
        bool nextPage = false;
    } cases[] = {
        {" Essai accentué ", "Du texte accentué pour ça ...", "=E9"},
        {" Grüße aus München ", "Hallo aus München, schöne Grüße!", "SGFsbG8"},
        {" Tack alla trafikanter", "Malmö 2016-07-09", "<table"},
        {" test html attachment", "hunter2", "swordfish"},
        {" bug: \"no top level", "[Part 2: zendesk-email-loop2.tgz, application/x-gtar-compressed",
         "H4sIAJX1r1oAA", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        open(c.row);
        if (c.nextPage) {
            // Its long header leaves the part's line for the second page.
            term->press("PgDn");
            ASSERT_TRUE(term->waitQuiet());
        }
        EXPECT_GE(rowOf(c.shown), 0) << term->screenText();
        EXPECT_EQ(rowOf(c.notShown), -1) << term->screenText();
        back();
    }
    term->press("Esc");
    waitExit();
}

TEST_F(MimeReading, VShowsTheMessageAsStored) {
    startInbox();
    ASSERT_TRUE(term->waitQuiet());
    open(" Essai accentué ");
    EXPECT_GE(rowOf("Subject: Essai accentué"), 0) << term->screenText();
    term->press("V");
    ASSERT_TRUE(term->waitForText("accentu=E9 pour =E7a")) << term->screenText();
    EXPECT_GE(rowOf("Subject: Essai =?iso-8859-1?Q?accentu=E9?="), 0) << term->screenText();
    term->press("V");
    ASSERT_TRUE(term->waitForText("Du texte accentué pour ça")) << term->screenText();
    back();
    term->press("Esc");
    waitExit();
}

TEST_F(MimeReading, SavedAttachmentIsTheDecodedPart) {
    startInbox();
    ASSERT_TRUE(term->waitQuiet());
    open(" bug: \"no top level");
    term->press("l");
    ASSERT_TRUE(term->waitForText("application/x-gtar-compressed")) << term->screenText();
    term->press("Down");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Save part to:")) << term->screenText();
    EXPECT_GE(rowOf("zendesk-email-loop2.tgz"), 0) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitQuiet());
    // Saving again asks before the file is replaced; No keeps it.
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Save part to:")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("File exists. Overwrite?")) << term->screenText();
    term->press("n");
    ASSERT_TRUE(term->waitQuiet());
    term->press("Esc");
    ASSERT_TRUE(term->waitQuiet());
    back();
    term->press("Esc");
    waitExit();

    // The part's base64 lines decoded by another decoder give the same bytes.
    std::string message = corpus("attachment/x-gtar-compressed.eml");
    size_t begin = message.find("\n\n", message.find("filename=zendesk")) + 2;
    size_t end = message.find("\n--=-=-=", begin);
    ASSERT_TRUE(box.writeFile("part.b64", message.substr(begin, end - begin)));
    std::string command = "base64 -d '" + box.path("part.b64") + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        expected.append(buffer, n);
    pclose(pipe);
    ASSERT_GT(expected.size(), 1000u);
    std::string saved = box.readFile("home/news/zendesk-email-loop2.tgz");
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
    struct stat status;
    ASSERT_EQ(stat(box.path("home/news/zendesk-email-loop2.tgz").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(MimeReading, EightBitMailKeepsItsGlyphsWithCharsetIso88591) {
    writeFolder("INBOX", {{"Fran\xE7ois <f@example.org>", "me@example.org", "caf\xE9 au lait", "",
                           "Un caf\xE9 cr\xE8me.\n"}});
    addConfig("charset iso-8859-1\n");
    startInbox();
    ASSERT_TRUE(term->waitQuiet());
    int row = rowOf(" caf");
    ASSERT_GT(row, 0) << term->screenText();
    // ISO-8859-1 e acute is the PC byte 0x82, drawn as the same glyph.
    EXPECT_EQ(term->pcByte(5, row), 0x82) << term->rowText(row);
    open(" caf");
    int line = rowOf("Un caf");
    ASSERT_GE(line, 0) << term->screenText();
    EXPECT_EQ(term->pcByte(6, line), 0x82) << term->rowText(line);
    EXPECT_EQ(term->pcByte(10, line), 0x8A) << term->rowText(line);
    back();
    term->press("Esc");
    waitExit();
}

// Mail as it often comes: a reply whose "Re:" and long name are encoded words, an 8-bit body
// under an encoded subject, and a UTF-8 body with a footer a list added in Latin-1.
class MixedMail : public MailRun {
  protected:
    void SetUp() override {
        MailRun::SetUp();
        std::string inbox;
        for (const char* text : {
                 "From: =?utf-8?q?Bj=C3=B6rn_Andersson?= <b@example.org>\n"
                 "Subject: =?utf-8?q?Re=3A_Gr=C3=BC=C3=9Fe?=\n\nreply\n",
                 "From: a@example.org\nSubject: =?utf-8?q?Caf=C3=A9?=\n\n"
                 "caf\xE9 one\nsecond line\n",
                 "From: c@example.org\nSubject: footer\n\nGr\xC3\xBC\xC3\x9F"
                 "e aus Malm\xC3\xB6\n-- \nListe f\xFCr alle\n",
             })
            inbox += record(text);
        ASSERT_TRUE(box.writeFile("home/mail/INBOX", inbox));
    }
};

TEST_F(MixedMail, ListAndPagerShowEachAsMeant) {
    startInbox();
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_EQ(term->text(1, 2, 6), "Grüße ") << term->screenText();
    EXPECT_EQ(trimmed(term->text(1, 58, 18)), "Björn Andersson") << term->screenText();

    term->press("Down");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("--End of message--")) << term->screenText();
    int body = rowOf("caf");
    ASSERT_GT(body, 0) << term->screenText();
    EXPECT_EQ(term->pcByte(3, body), 0xE9) << term->screenText();
    EXPECT_EQ(trimmed(term->rowText(body + 1)), "second line") << term->screenText();
    term->press("=");
    ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();

    term->press("Down");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("--End of message--")) << term->screenText();
    EXPECT_GE(rowOf("Grüße aus Malmö"), 0) << term->screenText();
    int footer = rowOf("Liste f");
    ASSERT_GT(footer, 0) << term->screenText();
    EXPECT_EQ(term->pcByte(7, footer), 0xFC) << term->screenText();
    term->press("Esc");
    waitExit();
}
} // namespace
