// Writing mail through the real program: new mail from the empty INBOX, replies, forwards and
// follow-ups from the mail pager, and what the packet holds afterwards.
#include <gtest/gtest.h>

#include "tests/e2e/compose_support.h"

namespace {

// Reply-To differs from From and there is a Cc, so a reply shows which address it took. The
// forward test also relies on the order of these header lines, which differs from the order in the
// forwarded text.
const std::string lunch = "From: Ann Example <ann@example.org>\n"
                          "To: test@example.org\n"
                          "Cc: dave@example.org\n"
                          "Reply-To: Ann's list <list@example.org>\n"
                          "Subject: Lunch\n"
                          "Date: Mon, 21 Dec 2026 10:00:00 +0000\n"
                          "Message-ID: <m1@example.org>\n"
                          "\n"
                          "Lunch at noon?\n"
                          "Bring a friend.\n";

// The INBOX list of `kelp -m`, then its first message in the pager.
class ComposeMailRun : public ComposeRun {
  protected:
    // The wait for INBOX on row 23 comes before Enter, so that the key reaches the list and not a
    // program still starting. The caller passes text from the message body as the sign that the
    // pager is open. editWith for a single reply may come before or after this call, as long as it
    // precedes the key that starts the editor.
    void openFirstMessage(const std::string& pagerText) {
        launch({"-m"});
        ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
        term->press("Enter");
        ASSERT_TRUE(term->waitForText(pagerText)) << term->screenText();
    }
    // Leaves the pager and the INBOX list; the program packs and ends.
    void quitFromPager() {
        // Two steps with a wait between them: q goes back to the list, and only there does Esc end
        // the program. The packet exists after the exit, so tests call this before unpackPacket.
        term->press("q");
        ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
        term->press("Esc");
        ASSERT_TRUE(term->waitExit(20000)) << term->screenText();
        EXPECT_EQ(term->exitStatus(), 0) << term->errorOutput();
    }
};

TEST_F(ComposeMailRun, EmptyInboxStartsNewMailToAnAliasWithSignature) {
    // The first argument holds news and the optional second one mail; with neither, the INBOX is
    // empty and -m opens the form for new mail at once.
    importMessages({});
    writeHome("kelp/aliases", "friends ann@example.org, bob@example.org\n");
    writeFile(store.root() + "/signature", "-- \nTest User\n");
    ASSERT_TRUE(store.writeConfig("signature " + store.root() + "/signature\n"));
    // The first argument edits the letter the program wrote, the second is added at its end. That
    // is why the typed line stands below the signature in the body checked later.
    editWith("s/^Subject: (none)$/Subject: Meeting/\n", "See you at five.\n");
    launch({"-m"});
    ASSERT_TRUE(term->waitForText(" Mail ")) << term->screenText();
    int to = rowOf("To: ");
    // rowOf gives -1 for text that is not on the screen, so this also catches a missing prompt
    // before the row is used.
    ASSERT_GT(to, 0);
    EXPECT_EQ(rowOf("Subject: "), to + 1);
    // The two fields line up after their prompts.
    EXPECT_EQ(term->rowText(to).find("To: ") + 4, term->rowText(to + 1).find("Subject: ") + 9);
    // The word friends stands once as an alias and once inside a comment in parentheses, to show
    // that only the first is replaced.
    term->type("friends, carol@example.net (Carol, not friends)");
    term->press("Enter");
    // The second Enter leaves the subject empty, which the program turns into "(none)" in the
    // letter; the edit above looks for just that text.
    term->press("Enter");
    // Send ends the composition, and with it this run of the program.
    ASSERT_TRUE(term->waitForText("Check spelling")) << term->screenText();
    term->press("s");
    ASSERT_TRUE(term->waitForText("Message queued")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitExit(20000)) << term->screenText();
    EXPECT_EQ(term->exitStatus(), 0) << term->errorOutput();

    std::string handed = seenByEditor(1);
    // Compared only up to Date, whose value changes from run to run. The editor still sees the
    // alias unexpanded, so the expansion happens after editing.
    EXPECT_EQ(handed.substr(0, handed.find("Date: ")),
              "To: friends, carol@example.net (Carol, not friends)\nCc: \nBcc: \n"
              "From: test@example.org (Test User)\nSubject: (none)\n");
    // The first two newlines end the header; the third is an empty line at the start of the body,
    // left for the writer above the signature.
    EXPECT_EQ(handed.substr(handed.find("\n\n")), "\n\n\n-- \nTest User\n");

    std::string packet = unpackPacket();
    EXPECT_EQ(readFile(packet + "/REPLIES"), "MAIL\tmail\tb\n");
    // The last argument tells the byte order of the record lengths: true for the packet, false for
    // the files under the home directory.
    std::vector<Parsed> mail = parseRecords(packet + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    const Parsed& m = mail[0];
    expectWellFormed(m);
    // The alias is expanded; the word inside the comment is not.
    EXPECT_EQ(m.at("To"),
              "ann@example.org, bob@example.org, carol@example.net (Carol, not friends)");
    EXPECT_EQ(m.at("Subject"), "Meeting");
    EXPECT_EQ(m.at("From"), "test@example.org (Test User)");
    // The letter had empty Cc and Bcc lines; they must be gone from the queued message.
    EXPECT_EQ(m.count("Cc"), 0u);
    EXPECT_EQ(m.count("Bcc"), 0u);
    EXPECT_EQ(m.at("_body"), "\n-- \nTest User\nSee you at five.\n");
    // Four lines: the empty one, "-- ", "Test User" and "See you at five."
    EXPECT_EQ(m.at("Lines"), "4");

    std::vector<Parsed> sent = parseRecords(store.homeDir() + "/mail/sent-mail", false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("To"), m.at("To"));
    // The same Message-ID shows that the filed copy is the message that was queued, not one built
    // a second time.
    EXPECT_EQ(sent[0].at("Message-ID"), m.at("Message-ID"));
    EXPECT_EQ(sent[0].at("X-Status"), "U");
}

TEST_F(ComposeMailRun, EscOnTheMailFormWritesNothing) {
    importMessages({}, {{"01", lunch}});
    openFirstMessage("Lunch at noon?");
    term->press("Alt-m");
    ASSERT_TRUE(term->waitForText(" Mail ")) << term->screenText();
    term->type("someone@example.org");
    term->press("Esc");
    // The form must be gone before F is pressed, or the key would go into its field as text.
    ASSERT_TRUE(term->waitForGone(" Mail ")) << term->screenText();
    // A message without Newsgroups cannot be followed up.
    term->press("F");
    ASSERT_TRUE(term->waitForText("You may only followup to an article.")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("You may only followup")) << term->screenText();
    quitFromPager();
    // Neither a draft of a letter or an article nor a packet may exist, and the empty result of
    // seenByEditor shows that the editor was never started.
    EXPECT_FALSE(homeExists("kelp/letter"));
    EXPECT_FALSE(homeExists("kelp/article"));
    EXPECT_FALSE(homeExists("reply.zip"));
    EXPECT_EQ(seenByEditor(1), "");
}

TEST_F(ComposeMailRun, QuotedReplyGoesToTheReplyToAddressWithTheCc) {
    importMessages({}, {{"01", lunch}});
    // With an empty first argument the header stays as the program wrote it; only the text is
    // added.
    editWith("", "Yes, noon is fine.\n");
    openFirstMessage("Lunch at noon?");
    term->press("R");
    // The argument is text from the pager, which is back on the screen once the letter has been
    // queued.
    send("Lunch at noon?");
    quitFromPager();

    std::vector<Parsed> mail = parseRecords(unpackPacket() + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    const Parsed& m = mail[0];
    expectWellFormed(m);
    // Reply-To wins over From, and only the bare address is kept: "Ann's list" is dropped. The Cc
    // of the original is taken over.
    EXPECT_EQ(m.at("To"), "list@example.org");
    EXPECT_EQ(m.at("Cc"), "dave@example.org");
    EXPECT_EQ(m.at("Subject"), "Re: Lunch");
    EXPECT_EQ(m.at("In-Reply-To"), "<m1@example.org>");
    // A reply to mail carries neither References nor an attribution line.
    EXPECT_EQ(m.count("References"), 0u);
    // The quote comes first, then one empty line, then what was typed.
    EXPECT_EQ(m.at("_body"), "> Lunch at noon?\n> Bring a friend.\n\nYes, noon is fine.\n");
}

TEST_F(ComposeMailRun, UnquotedReplyAndForward) {
    importMessages({}, {{"01", lunch}});
    openFirstMessage("Lunch at noon?");
    editWith("", "No.\n");
    term->press("r");
    send("Lunch at noon?");
    // The editor's work can be changed while the program runs. The reply adds "No.", the forward
    // adds nothing, and both letters come from one run.
    editWith("", "");
    term->press("f");
    ASSERT_TRUE(term->waitForText(" Forward ")) << term->screenText();
    term->type("eve@example.org");
    term->press("Enter");
    send("Lunch at noon?");
    quitFromPager();

    std::vector<Parsed> mail = parseRecords(unpackPacket() + "/MAIL.MSG", true);
    // Records stand in the order of sending, so the reply is the first and the forward the second.
    ASSERT_EQ(mail.size(), 2u);
    expectWellFormed(mail[0]);
    // Without a quote the body still starts with the empty line that new mail has.
    EXPECT_EQ(mail[0].at("_body"), "\nNo.\n");
    const Parsed& m = mail[1];
    expectWellFormed(m);
    EXPECT_EQ(m.at("To"), "eve@example.org");
    EXPECT_EQ(m.at("Subject"), "Lunch (fwd)");
    // Five header lines are quoted in a fixed order, Date first, although From came first in the
    // original. Reply-To and Message-ID are left out, and the empty line after the header becomes
    // "> ".
    EXPECT_EQ(m.at("_body"), "Forwarded message:\n"
                             "> Date: Mon, 21 Dec 2026 10:00:00 +0000\n"
                             "> From: Ann Example <ann@example.org>\n"
                             "> To: test@example.org\n"
                             "> Cc: dave@example.org\n"
                             "> Subject: Lunch\n"
                             "> \n"
                             "> Lunch at noon?\n"
                             "> Bring a friend.\n");
    EXPECT_EQ(parseRecords(store.homeDir() + "/mail/sent-mail", false).size(), 2u);
}

TEST_F(ComposeMailRun, FollowUpFromTheMailPagerPostsToItsGroups) {
    // The Newsgroups line is what lets F work on a piece of mail; the message in the test above
    // has none and is refused. The subject starts with "Re: " already, to show that no second one
    // is added.
    importMessages({}, {{"01", "From: Ann Example <ann@example.org>\n"
                               "Newsgroups: kelp.test\n"
                               "Subject: Re: Printer help\n"
                               "Message-ID: <n1@example.org>\n"
                               "References: <q1@example.org>\n"
                               "\n"
                               "Copied to you by mail.\n"}});
    editWith("", "Thanks.\n");
    openFirstMessage("Copied to you by mail.");
    term->press("F");
    send("Copied to you by mail.");
    quitFromPager();

    std::string packet = unpackPacket();
    EXPECT_EQ(readFile(packet + "/REPLIES"), "NEWS\tnews\tB\n");
    std::vector<Parsed> news = parseRecords(packet + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 1u);
    const Parsed& m = news[0];
    expectWellFormed(m);
    EXPECT_EQ(m.at("Newsgroups"), "kelp.test");
    EXPECT_EQ(m.at("Subject"), "Re: Printer help");
    // The references of the original followed by its own Message-ID, so the thread goes from q1
    // through n1 to this article.
    EXPECT_EQ(m.at("References"), "<q1@example.org> <n1@example.org>");
    // Two blanks before "wrote": one belongs to the name, cut off at the "<" with the blank before
    // it, the other to the sentence.
    EXPECT_EQ(m.at("_body"), "In article <n1@example.org>, Ann Example  wrote:\n"
                             "> Copied to you by mail.\n\nThanks.\n");
    EXPECT_EQ(parseRecords(store.homeDir() + "/mail/sent-news", false).size(), 1u);
}

} // namespace

namespace {

// The umlauts are in encoded words in the header and in quoted-printable in the body, so a reply
// has to undo both codings before the editor sees the text.
const std::string greetings = "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\n"
                              "To: test@example.org\n"
                              "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n"
                              "Date: Mon, 21 Dec 2026 10:00:00 +0000\n"
                              "Message-ID: <g1@example.org>\n"
                              "MIME-Version: 1.0\n"
                              "Content-Type: text/plain; charset=utf-8\n"
                              "Content-Transfer-Encoding: quoted-printable\n"
                              "\n"
                              "Sch=C3=B6ne Gr=C3=BC=C3=9Fe aus K=C3=B6ln.\n";

// ISO-8859-1 text in a message that names no charset.
const std::string latinMail = "From: Ann Example <ann@example.org>\n"
                              "To: test@example.org\n"
                              "Subject: Kaffee\n"
                              "Date: Mon, 21 Dec 2026 10:00:00 +0000\n"
                              "Message-ID: <k1@example.org>\n"
                              "\n"
                              "Caf\xE9 und Gr\xFC\xDF"
                              "e, bis bald.\n";

} // namespace

// The editor types UTF-8 into a reply to a quoted-printable message; the packet's message reads
// back with the same text, labelled UTF-8, its header all ASCII and its Subject decoded.
TEST_F(ComposeMailRun, ReplyTypedInUtf8ReadsBackAsTheSameText) {
    // The literals are split after \x9F and \xBC because a hex escape takes in all hex digits that
    // follow, and the next letters, e and b, are such digits. The subject is too long for one
    // encoded word, which may have at most 75 characters, so joining the pieces again is tested
    // too.
    const std::string subject = "Re: Gr\xC3\xBC\xC3\x9F"
                                "e und ein recht langer Betreff, der \xC3\xBC"
                                "ber die Zeile hinausgeht \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
    const std::string typed = "Gr\xC3\xBC\xC3\x9F"
                              "e, caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n";
    importMessages({}, {{"01", greetings}});
    // The subject becomes the replacement of a substitution, so it must not contain a slash or an
    // ampersand.
    editWith("s/^Subject: .*/Subject: " + subject + "/\n", typed);
    // Waits for ASCII text that stops just before the umlaut, so the match does not depend on how
    // the terminal gives back other characters.
    openFirstMessage("aus K");
    term->press("R");
    send("aus K");
    quitFromPager();

    // The editor was handed the decoded subject and body.
    std::string handed = seenByEditor(1);
    EXPECT_NE(handed.find("\nSubject: Re: Gr\xC3\xBC\xC3\x9F"
                          "e\n"),
              std::string::npos)
        << handed;
    EXPECT_NE(handed.find("\n\n> Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                          "e aus K\xC3\xB6ln.\n"),
              std::string::npos)
        << handed;

    std::string packet = unpackPacket();
    // The file is read twice: once with the header lines as they stand, for the checks common to
    // all messages, and once decoded, to compare the text.
    std::vector<Parsed> raw = parseRecords(packet + "/MAIL.MSG", true);
    ASSERT_EQ(raw.size(), 1u);
    expectWellFormed(raw[0]);
    std::vector<Parsed> mail = parseDecodedRecords(packet + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    const Parsed& m = mail[0];
    // Keys that start with an underscore are worked out by the parser and are not header lines of
    // the message.
    EXPECT_EQ(m.at("_defects"), "0");
    EXPECT_EQ(m.at("_headerAscii"), "1");
    EXPECT_EQ(m.at("Subject"), subject);
    // There is no Reply-To here, so the address comes from From, without the encoded name.
    EXPECT_EQ(m.at("To"), "joerg@example.org");
    EXPECT_EQ(m.at("MIME-Version"), "1.0");
    EXPECT_EQ(m.at("_charset"), "utf-8");
    EXPECT_EQ(m.at("_cte"), "8bit");
    EXPECT_EQ(m.at("_body"), "> Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln.\n\n" +
                                 typed);
}

// With `charset iso-8859-1` in a UTF-8 terminal, the editor gets the 8-bit quote as UTF-8 and
// the message goes out in ISO-8859-1, byte for byte the quote it always was.
TEST_F(ComposeMailRun, LatinTextWithTheCharsetSettingGoesOutInIsoLatin1) {
    importMessages({}, {{"01", latinMail}});
    // The message names no charset, so this setting has to say what its bytes are. It is written
    // before the launch in openFirstMessage.
    ASSERT_TRUE(store.writeConfig("charset iso-8859-1\n"));
    editWith("", "Bis dann.\n");
    openFirstMessage("bis bald");
    term->press("R");
    send("bis bald");
    quitFromPager();

    EXPECT_NE(seenByEditor(1).find("\n\n> Caf\xC3\xA9 und Gr\xC3\xBC\xC3\x9F"
                                   "e, bis bald.\n"),
              std::string::npos)
        << seenByEditor(1);
    std::string packet = unpackPacket();
    // The raw bytes are searched as well, because the decoded text further down would be the same
    // if the message had gone out in UTF-8. Here the e acute must be the single byte E9, not C3
    // A9.
    std::string bytes = readFile(packet + "/MAIL.MSG");
    EXPECT_NE(bytes.find("\n\n> Caf\xE9 und Gr\xFC\xDF"
                         "e, bis bald.\n\nBis dann.\n"),
              std::string::npos);
    std::vector<Parsed> mail = parseDecodedRecords(packet + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].at("_defects"), "0");
    EXPECT_EQ(mail[0].at("_charset"), "iso-8859-1");
    EXPECT_EQ(mail[0].at("_cte"), "8bit");
    EXPECT_EQ(mail[0].at("_body"), "> Caf\xC3\xA9 und Gr\xC3\xBC\xC3\x9F"
                                   "e, bis bald.\n\nBis dann.\n");
}

// Outside a UTF-8 locale the 8-bit path is as it was: the editor works on the PC-set copy and
// the message keeps its ISO-8859-1 bytes and label.
TEST_F(ComposeMailRun, EightBitLocaleKeepsThePcTranslation) {
    importMessages({}, {{"01", latinMail}});
    ASSERT_TRUE(store.writeConfig("charset iso-8859-1\n"));
    // Set before openFirstMessage, which launches the program. There is no editWith in this test,
    // so the editor changes nothing and the body ends with the empty line after the quote.
    environment = {{"LANG", "C"}, {"LC_ALL", "C"}};
    openFirstMessage("bis bald");
    term->press("R");
    send("bis bald");
    quitFromPager();

    // isoToPc: e acute 0x82, u umlaut 0x81, sharp s 0xE1.
    EXPECT_NE(seenByEditor(1).find("\n\n> Caf\x82 und Gr\x81\xE1"
                                   "e, bis bald.\n"),
              std::string::npos)
        << seenByEditor(1);
    std::vector<Parsed> mail = parseRecords(unpackPacket() + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    expectWellFormed(mail[0]);
    EXPECT_EQ(mail[0].at("Content-Type"), "TEXT/PLAIN; charset=ISO-8859-1");
    EXPECT_EQ(mail[0].at("Content-Transfer-Encoding"), "8BIT");
    // The parser hands the body back as UTF-8, so E9 in the message is C3 A9 here, although the
    // label above says ISO-8859-1.
    EXPECT_EQ(mail[0].at("_body"), "> Caf\xC3\xA9 und Gr\xC3\xBC\xC3\x9F"
                                   "e, bis bald.\n\n");
}
