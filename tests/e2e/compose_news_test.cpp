// Writing news through the real program: postings, follow-ups, mail replies to articles,
// cancels and supersedes, and the reply packet they end up in.
#include <gtest/gtest.h>

#include "tests/e2e/compose_support.h"

namespace {

using ComposeNews = ComposeRun;

// Builds an article for kelp.test. The id comes without angle brackets, and extra is either empty
// or made of whole header lines that end in a newline, since the newline added after it makes the
// empty line that ends the header.
std::string article(const std::string& from, const std::string& subject, const std::string& id,
                    const std::string& extra, const std::string& body) {
    return "From: " + from + "\nNewsgroups: kelp.test\nSubject: " + subject +
           "\nDate: Mon, 21 Dec 2026 10:00:00 +0000\nMessage-ID: <" + id + ">\n" + extra + "\n" +
           body;
}

const std::string question = article("Ann Example <ann@example.org>", "Printer help",
                                     "q1@example.org", "", "My printer prints blank pages.\n");

TEST_F(ComposeNews, PostingFromTheGroupListGoesOutWithoutItsEmptyLines) {
    importMessages({{"01", question}});
    // The colon marks the group as subscribed, and nothing after it means that no article has been
    // read.
    writeHome("kelp/newsrc", "kelp.test:\n");
    editWith("", "Hello from the editor.\n");
    launch();
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    term->press("Alt-a");
    ASSERT_TRUE(term->waitForText("Subject: ")) << term->screenText();
    term->type("First post");
    term->press("Enter");
    // The menu stands at the top left, its first item inside the frame at column 1, row 1.
    ASSERT_TRUE(term->waitForText("Check spelling")) << term->screenText();
    EXPECT_EQ(term->text(1, 1, 7), " Abort ");
    EXPECT_EQ(term->text(0, 0, 1), "\u250c");
    // The group list is where the posting began and where the program returns once it is queued,
    // so its heading is the text to wait for.
    send(" Newsgroup");
    quitFromGroupList();

    std::string handed = seenByEditor(1);
    // The editor gets five header lines with no value for the user to fill in. Left empty, they
    // must not reach the packet, which the loop over their names checks below.
    EXPECT_EQ(handed.substr(0, handed.find("Date: ")),
              "From: test@example.org (Test User)\nNewsgroups: kelp.test\nSubject: First post\n"
              "Summary: \nKeywords: \nFollowup-To: \nDistribution: \nExpires: \n");

    std::string packet = unpackPacket();
    EXPECT_EQ(readFile(packet + "/REPLIES"), "NEWS\tnews\tB\n");
    // Packing moves the queued news into the packet, so nothing stays in the reply area.
    EXPECT_FALSE(homeExists("replies/news"));
    std::vector<Parsed> news = parseRecords(packet + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 1u);
    const Parsed& m = news[0];
    expectWellFormed(m);
    EXPECT_EQ(m.at("From"), "test@example.org (Test User)");
    EXPECT_EQ(m.at("Newsgroups"), "kelp.test");
    EXPECT_EQ(m.at("Subject"), "First post");
    // Two lines: the empty one the letter starts with and the typed one.
    EXPECT_EQ(m.at("Lines"), "2");
    EXPECT_EQ(m.at("_body"), "\nHello from the editor.\n");
    for (const char* empty : {"Summary", "Keywords", "Followup-To", "Distribution", "Expires"})
        EXPECT_EQ(m.count(empty), 0u) << empty;
    // The body is plain ASCII, so no MIME lines are added.
    EXPECT_EQ(m.count("MIME-Version"), 0u);

    // The copy in sent-news, with a blank (unread) letter.
    std::vector<Parsed> sent = parseRecords(store.homeDir() + "/mail/sent-news", false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("Subject"), "First post");
    EXPECT_EQ(sent[0].at("Message-ID"), m.at("Message-ID"));
}

TEST_F(ComposeNews, PostingFromThePagerAndFromTheArticleListGoesToTheGroupRead) {
    importMessages({{"01", question}});
    // One edit serves both postings, so their bodies are the same and only the subjects tell them
    // apart.
    editWith("", "More.\n");
    openFirstArticle("Printer help", "My printer prints blank pages.");
    term->press("a");
    ASSERT_TRUE(term->waitForText("Subject: ")) << term->screenText();
    term->type("From the pager");
    term->press("Enter");
    // The posting was begun in the pager, so the article's text comes back; q then leads to the
    // article list for the second posting.
    send("My printer prints blank pages.");
    term->press("q");
    ASSERT_TRUE(term->waitForText("Printer help")) << term->screenText();
    term->press("Alt-a");
    ASSERT_TRUE(term->waitForText("Subject: ")) << term->screenText();
    term->type("From the list");
    term->press("Enter");
    send("Printer help");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    quitFromGroupList();

    std::vector<Parsed> news = parseRecords(unpackPacket() + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].at("Subject"), "From the pager");
    EXPECT_EQ(news[1].at("Subject"), "From the list");
    // Neither posting was given a group by the user: both take the one being read.
    for (const Parsed& m : news) {
        expectWellFormed(m);
        EXPECT_EQ(m.at("Newsgroups"), "kelp.test");
    }
}

TEST_F(ComposeNews, FollowUpGoesToTheFollowupToGroupsWithReferencesAndQuote) {
    // Followup-To names another group than Newsgroups, so the result shows which of the two was
    // used. From has the name in parentheses here, which puts a single blank before "wrote" in the
    // quote below.
    importMessages(
        {{"01", article("ann@example.org (Ann Example)", "Printer help", "f1@example.org",
                        "References: <r0@example.org>\nFollowup-To: kelp.misc\n"
                        "Distribution: world\n",
                        "My printer prints blank pages.\n")}});
    // Only the subject is rewritten; the check at the end makes sure that the program itself had
    // offered "Re: Printer help".
    editWith("s/^Subject: .*/Subject: Toner, not the printer/\n", "Check the toner.\n");
    openFirstArticle("Printer help", "My printer prints blank pages.");
    term->press("F");
    send("Printer help");
    quitFromPager();

    std::vector<Parsed> news = parseRecords(unpackPacket() + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 1u);
    const Parsed& m = news[0];
    expectWellFormed(m);
    EXPECT_EQ(m.at("Newsgroups"), "kelp.misc");
    EXPECT_EQ(m.at("Subject"), "Toner, not the printer");
    // The article's own references come first and its Message-ID last: r0, then f1.
    EXPECT_EQ(m.at("References"), "<r0@example.org> <f1@example.org>");
    EXPECT_EQ(m.at("Distribution"), "world");
    // The line has served to choose the group and is not passed on, while Distribution is copied.
    EXPECT_EQ(m.count("Followup-To"), 0u);
    EXPECT_EQ(m.at("_body"), "In article <f1@example.org>, Ann Example wrote:\n"
                             "> My printer prints blank pages.\n\nCheck the toner.\n");
    // What the editor was given still had the subject the program wrote.
    EXPECT_NE(seenByEditor(1).find("Subject: Re: Printer help\n"), std::string::npos);
}

TEST_F(ComposeNews, FollowUpToAnArticleAskingForPosterBecomesMail) {
    // Written with a capital P, to show that the case of the word does not matter.
    importMessages({{"01", article("Bob Example <bob@example.org>", "Poll", "p1@example.org",
                                   "Followup-To: Poster\n", "Reply by mail, please.\n")}});
    editWith("", "Yes.\n");
    openFirstArticle("Poll", "Reply by mail, please.");
    term->press("F");
    send("Reply by mail, please.");
    quitFromPager();

    std::string packet = unpackPacket();
    // The only area in the packet is mail, although the key pressed was the one for a follow-up.
    EXPECT_EQ(readFile(packet + "/REPLIES"), "MAIL\tmail\tb\n");
    std::vector<Parsed> mail = parseRecords(packet + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    const Parsed& m = mail[0];
    expectWellFormed(m);
    EXPECT_EQ(m.at("To"), "bob@example.org");
    EXPECT_EQ(m.at("Subject"), "Re: Poll");
    // Mail that answers an article carries both References and In-Reply-To, whereas a reply to
    // mail has only In-Reply-To. The quote says "you wrote", as the reader is the author.
    EXPECT_EQ(m.at("References"), "<p1@example.org>");
    EXPECT_EQ(m.at("In-Reply-To"), "<p1@example.org>");
    EXPECT_EQ(m.at("_body"), "In article <p1@example.org>, you wrote:\n"
                             "> Reply by mail, please.\n\nYes.\n");
    // Sent mail is filed in sent-mail, not sent-news.
    EXPECT_EQ(parseRecords(store.homeDir() + "/mail/sent-mail", false).size(), 1u);
    EXPECT_FALSE(homeExists("mail/sent-news"));
}

TEST_F(ComposeNews, MailReplyToAnArticleGoesToItsReplyToAddress) {
    importMessages(
        {{"01", article("Ann Example <ann@example.org>", "Printer help", "q1@example.org",
                        "Reply-To: Ann at work <ann@work.example.org>\n"
                        "References: <r0@example.org>\n",
                        "My printer prints blank pages.\nAny ideas?\n")}});
    editWith("", "Try another cable.\n");
    openFirstArticle("Printer help", "Any ideas?");
    // R answers by mail and quotes, where F would post to the group.
    term->press("R");
    send("Any ideas?");
    quitFromPager();

    std::vector<Parsed> mail = parseRecords(unpackPacket() + "/MAIL.MSG", true);
    ASSERT_EQ(mail.size(), 1u);
    const Parsed& m = mail[0];
    expectWellFormed(m);
    EXPECT_EQ(m.at("From"), "test@example.org (Test User)");
    // The address from Reply-To is used instead of the one in From, without the name before it.
    EXPECT_EQ(m.at("To"), "ann@work.example.org");
    EXPECT_EQ(m.at("Subject"), "Re: Printer help");
    // The group is kept in the mail, so that the author can see where the article stood.
    EXPECT_EQ(m.at("Newsgroups"), "kelp.test");
    EXPECT_EQ(m.at("References"), "<r0@example.org> <q1@example.org>");
    EXPECT_EQ(m.count("Cc"), 0u);
    EXPECT_EQ(m.count("Bcc"), 0u);
    EXPECT_EQ(m.at("_body"), "In article <q1@example.org>, you wrote:\n"
                             "> My printer prints blank pages.\n> Any ideas?\n\n"
                             "Try another cable.\n");
    // Five lines: the attribution, two quoted lines, an empty one and the typed one.
    EXPECT_EQ(m.at("Lines"), "5");
}

TEST_F(ComposeNews, CancelOfAnOwnArticleIsQueuedAfterTheQuestion) {
    // The address in From is the one the program uses for the test user; this makes the article
    // the user's own and lets C go on to the question.
    importMessages({{"01", article("test@example.org (Test User)", "Mistake", "own1@example.org",
                                   "Distribution: local\n", "Posted by mistake.\n")}});
    openFirstArticle("Mistake", "Posted by mistake.");
    term->press("C");
    ASSERT_TRUE(term->waitForText("Cancel article?")) << term->screenText();
    term->press("y");
    // Wait until the question has gone, or the q of quitFromPager could be taken as an answer to
    // it.
    ASSERT_TRUE(term->waitForGone("Cancel article?")) << term->screenText();
    quitFromPager();

    // No editor is involved in a cancel.
    EXPECT_EQ(seenByEditor(1), "");
    std::vector<Parsed> news = parseRecords(unpackPacket() + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 1u);
    const Parsed& m = news[0];
    expectWellFormed(m);
    EXPECT_EQ(m.at("Subject"), "cancel");
    // The Message-ID of the article to cancel goes into Control; Newsgroups and Distribution are
    // copied from that article.
    EXPECT_EQ(m.at("Control"), "cancel <own1@example.org>");
    EXPECT_EQ(m.at("Newsgroups"), "kelp.test");
    EXPECT_EQ(m.at("Distribution"), "local");
    EXPECT_EQ(m.at("_body"), "<own1@example.org> cancelled from kelp\n");
}

TEST_F(ComposeNews, DecliningTheCancelQueuesNothing) {
    // The user name is in capitals here, and the question still appears: the comparison with the
    // user's address ignores case.
    importMessages({{"01", article("TEST@example.org", "Mistake", "own1@example.org", "",
                                   "Posted by mistake.\n")}});
    openFirstArticle("Mistake", "Posted by mistake.");
    term->press("C");
    ASSERT_TRUE(term->waitForText("Cancel article?")) << term->screenText();
    term->press("n");
    ASSERT_TRUE(term->waitForGone("Cancel article?")) << term->screenText();
    quitFromPager();
    // The control message is in the draft file even after a no, so the answer decides only whether
    // it is queued. Finding the draft does not mean that something was sent.
    EXPECT_NE(home("kelp/article").find("Control: cancel <own1@example.org>\n"), std::string::npos);
    EXPECT_FALSE(homeExists("reply.zip"));
    EXPECT_FALSE(homeExists("replies/REPLIES"));
}

TEST_F(ComposeNews, SupersedeOfAnOwnFollowUpKeepsItsReferences) {
    importMessages(
        {{"01", article("test@example.org (Test User)", "Re: Printer help", "own2@example.org",
                        "References: <q1@example.org>\n", "Try the toner.\n")}});
    editWith("", "Try the toner, then the cable.\n");
    openFirstArticle("Printer help", "Try the toner.");
    // z opens a new article in place of the old one; the editor is started, unlike with a cancel.
    term->press("z");
    send("Try the toner.");
    quitFromPager();

    std::vector<Parsed> news = parseRecords(unpackPacket() + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 1u);
    const Parsed& m = news[0];
    expectWellFormed(m);
    // The "Re: " of the old subject is dropped, while its References line stays.
    EXPECT_EQ(m.at("Subject"), "Printer help");
    EXPECT_EQ(m.at("Supersedes"), "<own2@example.org>");
    // Only q1, without own2: the new article takes the place of the old one in the thread and does
    // not answer it. A follow-up would have added own2 at the end.
    EXPECT_EQ(m.at("References"), "<q1@example.org>");
    // The superseded text is not copied: only what the user wrote.
    EXPECT_EQ(m.at("_body"), "\nTry the toner, then the cable.\n");
}

TEST_F(ComposeNews, SomeoneElsesArticleCanBeNeitherCancelledNorSuperseded) {
    // "tes" is only a shorter beginning of the user name "test".
    importMessages({{"01", article("tes@example.org", "Not mine", "other@example.org", "",
                                   "Someone else wrote this.\n")}});
    openFirstArticle("Not mine", "Someone else wrote this.");
    term->press("C");
    ASSERT_TRUE(term->waitForText("You cannot cancel someone else's article."))
        << term->screenText();
    // The refusal comes instead of the question, not on top of it.
    EXPECT_EQ(rowOf("Cancel article?"), -1);
    term->press("Space");
    ASSERT_TRUE(term->waitForGone("You cannot cancel")) << term->screenText();
    term->press("z");
    ASSERT_TRUE(term->waitForText("You cannot supersede someone else's article."))
        << term->screenText();
    term->press("Space");
    ASSERT_TRUE(term->waitForGone("You cannot supersede")) << term->screenText();
    quitFromPager();
    // No draft this time, in contrast to a declined cancel: the check of the author comes before
    // anything is written.
    EXPECT_FALSE(homeExists("kelp/article"));
    EXPECT_FALSE(homeExists("reply.zip"));
    EXPECT_EQ(seenByEditor(1), "");
}

// An 8-bit body gains the MIME lines; the record lengths are little-endian in the reply area
// and big-endian in the packet; the next run unpacks the packet and adds to it.
TEST_F(ComposeNews, PacketRoundTripWithAnEightBitBodyOfThreeHundredBytes) {
    importMessages({{"01", question}});
    writeHome("kelp/newsrc", "kelp.test:\n");
    // Expects the group list on the screen and comes back to it. The body is whatever the last
    // editWith set, so that call has to come first. A failed ASSERT leaves only the lambda, not
    // the test.
    auto post = [&](const std::string& subject) {
        term->press("Alt-a");
        ASSERT_TRUE(term->waitForText("Subject: ")) << term->screenText();
        term->type(subject);
        term->press("Enter");
        send(" Newsgroup");
    };
    launch();
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    // The single byte E9 makes the body 8-bit; as UTF-8 it would be two bytes.
    editWith("", "caf\xe9 " + std::string(10, 'x') + "\n");
    post("Padding");
    std::vector<std::string> fields = lengthFields(home("replies/news"), false);
    ASSERT_EQ(fields.size(), 1u);
    // The low byte comes first, so the fields F0 00 would give 240. Two bytes are enough for a
    // message this short.
    int first = uint8_t(fields[0][0]) + 256 * uint8_t(fields[0][1]);
    // Keeps the count of x characters below from falling under the ten of the first message.
    ASSERT_LT(first, 300);
    // The same message with the body made longer by what the first one lacked.
    editWith("", "caf\xe9 " + std::string(size_t(10 + 300 - first), 'x') + "\n");
    post("Padding");
    fields = lengthFields(home("replies/news"), false);
    ASSERT_EQ(fields.size(), 2u);
    // 300 is 0x012C, so two of the bytes are not zero and the byte orders can be told apart. The
    // size 4 is needed because the literal contains zero bytes, at which the string would end
    // otherwise.
    EXPECT_EQ(fields[1], std::string("\x2C\x01\x00\x00", 4));
    quitFromGroupList();

    std::string packet = unpackPacket();
    std::string newsFile = readFile(packet + "/NEWS.MSG");
    fields = lengthFields(newsFile, true);
    ASSERT_EQ(fields.size(), 2u);
    // The same length as above, now with the high byte first, as the packet has it.
    EXPECT_EQ(fields[1], std::string("\x00\x00\x01\x2C", 4));
    std::vector<Parsed> news = parseRecords(packet + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 2u);
    for (const Parsed& m : news) {
        expectWellFormed(m);
        EXPECT_EQ(m.at("MIME-Version"), "1.0");
        EXPECT_EQ(m.at("Content-Type"), "TEXT/PLAIN; charset=ISO-8859-1");
        EXPECT_EQ(m.at("Content-Transfer-Encoding"), "8BIT");
        EXPECT_NE(m.at("_body").find("caf\xc3\xa9 xxxx"), std::string::npos);
    }
    EXPECT_EQ(news[1].at("_length"), "300");
    // Two postings with the same subject from one run still need different IDs.
    EXPECT_NE(news[0].at("Message-ID"), news[1].at("Message-ID"));

    // The next run finds the packet and turns it back into the reply area before queueing.
    launch();
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    editWith("", "plain text only\n");
    post("Third");
    EXPECT_TRUE(homeExists("replies/REPLIES"));
    // The packet's file must not remain beside replies/news, which now holds its messages.
    EXPECT_FALSE(homeExists("replies/NEWS.MSG"));
    // Two messages from the packet and the new one. The second length is low byte first again, so
    // unpacking turned the order back.
    fields = lengthFields(home("replies/news"), false);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1], std::string("\x2C\x01\x00\x00", 4));
    std::vector<Parsed> queued = parseRecords(store.homeDir() + "/replies/news", false);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[2].at("Subject"), "Third");
    // The MIME lines depend on the body of each message: this one is ASCII and has none, although
    // it is queued with two that do.
    EXPECT_EQ(queued[2].count("MIME-Version"), 0u);
    quitFromGroupList();
    news = parseRecords(unpackPacket() + "/NEWS.MSG", true);
    ASSERT_EQ(news.size(), 3u);
    // Still 300 after being packed, unpacked and packed again, so nothing was added to the message
    // or lost on the way.
    EXPECT_EQ(news[1].at("_length"), "300");
}

} // namespace

// In a UTF-8 terminal: a follow-up to a base64 article quotes its decoded text under the
// decoded name, and a subject typed in UTF-8 leaves as encoded words.
TEST_F(ComposeNews, FollowUpAndPostingInUtf8) {
    // The name is an encoded word and the body base64, so the quote is readable only if the
    // program decodes both.
    const std::string greeting =
        article("=?utf-8?q?J=C3=B6rg?= <joerg@example.org>", "Drucker", "d1@example.org",
                "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                "Content-Transfer-Encoding: base64\n",
                "R3LDvMOfZSBhdXMgS8O2bG4uCg==\n");
    importMessages({{"01", greeting}});
    // Used for both the follow-up and the posting, so both bodies end in "Danke."
    editWith("", "Danke.\n");
    openFirstArticle("Drucker", "aus K");
    term->press("F");
    send("aus K");
    // The pager is open again after the follow-up, and a posts a new article from there in the
    // same run.
    term->press("a");
    ASSERT_TRUE(term->waitForText("Subject: ")) << term->screenText();
    term->type("Gr\xC3\xBC\xC3\x9F"
               "e");
    term->press("Enter");
    send("aus K");
    quitFromPager();

    std::vector<Parsed> news = parseDecodedRecords(unpackPacket() + "/NEWS.MSG", true);
    // The follow-up was queued first and is therefore record 0, the posting record 1.
    ASSERT_EQ(news.size(), 2u);
    const Parsed& followUp = news[0];
    EXPECT_EQ(followUp.at("_defects"), "0");
    // Needed beside the subject check, which sees only decoded text: the header itself must have
    // no 8-bit bytes.
    EXPECT_EQ(followUp.at("_headerAscii"), "1");
    EXPECT_EQ(followUp.at("Subject"), "Re: Drucker");
    EXPECT_EQ(followUp.at("_charset"), "utf-8");
    // The stored name keeps the blank that stood before "<", as every author's name does.
    EXPECT_EQ(followUp.at("_body"), "In article <d1@example.org>, J\xC3\xB6rg  wrote:\n"
                                    "> Gr\xC3\xBC\xC3\x9F"
                                    "e aus K\xC3\xB6ln.\n\nDanke.\n");
    const Parsed& posting = news[1];
    EXPECT_EQ(posting.at("_defects"), "0");
    EXPECT_EQ(posting.at("_headerAscii"), "1");
    EXPECT_EQ(posting.at("Subject"), "Gr\xC3\xBC\xC3\x9F"
                                     "e");
    // An ASCII body needs no MIME lines even under an encoded subject.
    EXPECT_EQ(posting.count("MIME-Version"), 0u);
    EXPECT_EQ(posting.at("_body"), "\nDanke.\n");
}
