/*
 * Checks the texts that composing writes into the letter and article work files, and how the
 * editor and the spell checker are run on them. A typical test builds a stored message from raw
 * text, calls a writer with the fixture's profile, and compares the file it reads back with the
 * expected bytes. Date and Message-ID change with each run, so a helper first checks their form
 * and puts a fixed mark in their place. A second fixture turns on the UTF-8 flag in the profile,
 * which lets the same writers be checked for decoded text as well as for stored bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "mail/compose_mail.h"
#include "mail/edit_file.h"
#include "mail/post_news.h"
#include "mail/reply_area.h"
#include "mail_test_support.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/user_profile.h"
#include "ui/charmap.h"

using namespace mailtest;

namespace {

// Gives each test its own profile under a temporary home, so that work files of one test can't be
// seen by another. The program and mail directories are made here; the replies directory is just
// named. Tests change the profile before they call a writer, and look in recorder.errors for the
// messages reported to the user.
class Compose : public ::testing::Test {
  protected:
    Compose() {
        profile.home = home.path();
        profile.programDir = home / "kelp";
        profile.mailDir = home / "mail";
        profile.repliesDir = home / "replies";
        ::mkdir(profile.programDir.c_str(), 0700);
        ::mkdir(profile.mailDir.c_str(), 0700);
        profile.user = "jdoe";
        profile.host = "example.org";
        profile.name = "Jane Doe";
        // The command true ends with status 0 and leaves the file alone; tests of the editor put
        // their own script here.
        profile.editor = "true";
    }
    // The work file with its two stamp lines checked and replaced by "<stamp>".
    std::string stamped(const std::string& path) {
        std::string text = readFile(path);
        // Organization and Reply-To lines between Date and Message-ID are taken into the match, so
        // they vanish from the compared text. The Message-ID must have twelve characters from the
        // given set before its fixed ending, and the profile's host after the @.
        static const std::regex stamp("Date: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                      "\\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\n"
                                      "((Organization|Reply-To): [^\n]*\n)*"
                                      "Message-ID: <[0-9A-Za-z$-]{12}057kp@example\\.org>\n");
        std::string replaced = std::regex_replace(text, stamp, "<stamp>\n");
        // regex_replace returns the text unchanged when nothing matches, so equal strings mean
        // that the stamp is missing or malformed. The check records a failure and the test goes
        // on, which still shows the full comparison.
        EXPECT_NE(replaced, text) << "no stamp in " << text;
        return replaced;
    }
    // Builds the index entry that goes with a stored message. The message id is given without
    // angle brackets, which the writers add, and null leaves it unset. Subject and author may
    // differ from the message's own fields, which shows which of the two a writer uses.
    std::unique_ptr<ArticleHeader> header(const char* subject, const char* messageId,
                                          const char* author = "Ann") {
        auto h = std::make_unique<ArticleHeader>();
        h->subject = SharedString(subject);
        h->author = SharedString(author);
        if (messageId) h->messageId.assign(messageId);
        return h;
    }
    // The path is worked out from the profile at each call, so it follows a test that changes
    // programDir.
    std::string letter() const { return letterPath(profile); }
    std::string article() const { return articlePath(profile); }

    TempDir home;
    UserProfile profile;
    ErrorRecorder recorder;
};

} // namespace

// An empty subject comes out as (none), the Cc is taken from the profile, and the signature file
// follows an empty body line.
TEST_F(Compose, NewLetter) {
    writeFile(home / "sig", "-- \nJane\n");
    profile.signature = home / "sig";
    profile.cc = "copy@example.org";
    ASSERT_TRUE(writeNewLetter(profile, "ann@x.org", ""));
    EXPECT_EQ(stamped(letter()), "To: ann@x.org\n"
                                 "Cc: copy@example.org\n"
                                 "Bcc: \n"
                                 "From: jdoe@example.org (Jane Doe)\n"
                                 "Subject: (none)\n"
                                 "<stamp>\n"
                                 "\n\n"
                                 "-- \nJane\n");
    // A letter is private, so its mode must give group and others no access.
    struct stat info;
    ASSERT_EQ(::stat(letter().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Without a recipient no letter is begun.
    EXPECT_FALSE(writeNewLetter(profile, "", "s"));
}

// The directory is never made, so the work file can't be created. The writer must return false and
// report the full path once.
TEST_F(Compose, WorkFileThatCannotBeWritten) {
    profile.programDir = home / "missing";
    EXPECT_FALSE(writeNewLetter(profile, "a@x", "s"));
    EXPECT_EQ(recorder.errors, std::vector<std::string>{"Cannot write file " + letter()});
}

// Reply-To wins over From, and just the address inside its brackets is kept. The profile's own Cc
// comes before the one in the message. With the first flag false the letter has neither References
// nor an attribution line, although the message has References of its own; In-Reply-To is still
// written.
TEST_F(Compose, MailReplyGoesToBracketedReplyTo) {
    profile.cc = "me@x.org";
    StoredMessage stored("From: Ann <ann@x.org>\n"
                         "Reply-To: Lists <list@x.org>\n"
                         "Cc: other@x.org\n"
                         "References: <r1@x>\n"
                         "Subject: Re: hello\n"
                         "\n"
                         "line one\n"
                         "line two\n");
    auto h = header("hello", "m1@x.org");
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, false, true));
    EXPECT_EQ(stamped(letter()), "To: list@x.org\n"
                                 "Cc: me@x.org, other@x.org\n"
                                 "Bcc: \n"
                                 "From: jdoe@example.org (Jane Doe)\n"
                                 "Subject: Re: hello\n"
                                 "<stamp>\n"
                                 "In-Reply-To: <m1@x.org>\n"
                                 "\n"
                                 "> line one\n"
                                 "> line two\n"
                                 "\n");
}

// The comma inside the parentheses belongs to a comment and must not split the address: two
// senders come out, joined by a space. With the first flag true the letter also names the
// newsgroup, adds the answered id behind the old References, and opens the quote with an
// attribution.
TEST_F(Compose, ReplyToNewsArticleCarriesReferencesAndAttribution) {
    StoredMessage stored("From: a@x.org (Ann, first), b@y.org\n"
                         "Newsgroups: comp.test\n"
                         "References: <r1@x>\n"
                         "\n"
                         "body\n");
    auto h = header("topic", "m2@x.org");
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, true, true));
    EXPECT_EQ(stamped(letter()), "To: a@x.org b@y.org\n"
                                 "Cc: \n"
                                 "Bcc: \n"
                                 "From: jdoe@example.org (Jane Doe)\n"
                                 "Subject: Re: topic\n"
                                 "Newsgroups: comp.test\n"
                                 "<stamp>\n"
                                 "References: <r1@x> <m2@x.org>\n"
                                 "In-Reply-To: <m2@x.org>\n"
                                 "\n"
                                 "In article <m2@x.org>, you wrote:\n"
                                 "> body\n"
                                 "\n");
}

// Missing data is no error here. Without a From the To field stays empty for the user to fill in,
// a null message id leaves out In-Reply-To, and the last flag, false, leaves out the body.
TEST_F(Compose, ReplyWithoutSenderOrQuote) {
    StoredMessage stored("Subject: nobody\n\nbody\n");
    auto h = header("nobody", nullptr);
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, false, false));
    EXPECT_EQ(stamped(letter()), "To: \n"
                                 "Cc: \n"
                                 "Bcc: \n"
                                 "From: jdoe@example.org (Jane Doe)\n"
                                 "Subject: Re: nobody\n"
                                 "<stamp>\n"
                                 "\n"
                                 "\n");
}

TEST_F(Compose, Forward) {
    // A signature is set on purpose: its text must not turn up in a forwarded letter.
    writeFile(home / "sig", "never\n");
    profile.signature = home / "sig";
    StoredMessage stored("Date: Mon, 5 Dec 1994 14:03:09 -0500\n"
                         "From: Ann <ann@x.org>\n"
                         "Cc: c1@x.org,\n"
                         " c2@x.org\n"
                         "Subject: plans\n"
                         "\n"
                         "the plan\n");
    ASSERT_TRUE(writeForwardLetter(profile, "> ", stored.message, "bob@y.org"));
    // The original header is quoted line by line, not parsed into fields. The folded Cc line keeps
    // its own leading space behind the prefix, giving two spaces after the mark, and the blank
    // line between header and body becomes a prefix alone.
    EXPECT_EQ(stamped(letter()), "To: bob@y.org\n"
                                 "Cc: \n"
                                 "Bcc: \n"
                                 "Subject: plans (fwd)\n"
                                 "From: jdoe@example.org (Jane Doe)\n"
                                 "<stamp>\n"
                                 "\n"
                                 "Forwarded message:\n"
                                 "> Date: Mon, 5 Dec 1994 14:03:09 -0500\n"
                                 "> From: Ann <ann@x.org>\n"
                                 "> Cc: c1@x.org,\n"
                                 ">  c2@x.org\n"
                                 "> Subject: plans\n"
                                 "> \n"
                                 "> the plan\n");
}

TEST_F(Compose, QueuedMessageCopiedWhole) {
    std::string text = "To: a@x\nSubject: s\nLines: 1\n\nbody\n";
    // The second text must not leak into the letter: the copy has to end where the first message
    // ends, and must add no stamp or signature.
    StoredMessage stored(text, "To: next\n\nnext\n");
    ASSERT_TRUE(writeQueuedLetter(profile, stored.message));
    EXPECT_EQ(readFile(letter()), text);
}

// The work file offers the optional fields empty so that the user can fill them in. Queueing then
// has to drop those still empty, here Summary to Expires, and add the Lines count.
TEST_F(Compose, NewArticleLosesEmptyFieldsWhenQueued) {
    ASSERT_TRUE(writeNewArticle(profile, "comp.test", "first post"));
    EXPECT_EQ(stamped(article()), "From: jdoe@example.org (Jane Doe)\n"
                                  "Newsgroups: comp.test\n"
                                  "Subject: first post\n"
                                  "Summary: \n"
                                  "Keywords: \n"
                                  "Followup-To: \n"
                                  "Distribution: \n"
                                  "Expires: \n"
                                  "<stamp>\n"
                                  "\n\n");
    ReplyArea area{profile.repliesDir, home / "reply.zip", "true", "true"};
    ASSERT_TRUE(queueMessage(profile, area, "news", article()));
    // The comparison starts after the first four bytes of the reply file, at the From line.
    std::string queued = readFile(area.replyFile("news")).substr(4);
    // Date and Message-ID are cut out because they differ from run to run. Of the two line breaks
    // that end the expected text, the first closes the header and the second is the one body line
    // that Lines: 1 counts.
    EXPECT_EQ(std::regex_replace(queued, std::regex("(Date|Message-ID): [^\n]*\n"), ""),
              "From: jdoe@example.org (Jane Doe)\n"
              "Newsgroups: comp.test\n"
              "Subject: first post\n"
              "Lines: 1\n"
              "\n\n");
}

TEST_F(Compose, FollowUpToPosterBecomesMailReply) {
    // The word has to be recognised in upper or lower case and with a blank after it.
    for (const char* poster : {"poster", "POSTER", "Poster "}) {
        StoredMessage stored(std::string("From: ann@x.org\nNewsgroups: comp.test\nFollowup-To: ") +
                             poster + "\n\nbody\n");
        auto h = header("topic", "m3@x");
        ::unlink(article().c_str());
        // The result tells the caller that a letter was written in place of an article. The
        // article is removed before the call, so its absence afterwards shows that this call did
        // not write one.
        EXPECT_EQ(writeFollowUpArticle(profile, "> ", stored.message, *h, true),
                  FollowUpResult::mailReply);
        EXPECT_FALSE(exists(article()));
        std::string text = readFile(letter());
        // The expected To line is 14 characters long with its line break, so the comparison also
        // shows that it comes first in the letter.
        EXPECT_EQ(text.substr(0, 14), "To: ann@x.org\n");
        EXPECT_NE(text.find("In article <m3@x>, you wrote:\n> body\n"), std::string::npos);
    }
}

// Followup-To replaces both original groups, and the new article's own Followup-To starts out
// empty. Distribution is carried over. The attribution names the author from the index entry, Ann
// Author, not the address in From, and the quote uses the prefix passed in.
TEST_F(Compose, FollowUpToOtherGroups) {
    StoredMessage stored("From: ann@x.org\n"
                         "Newsgroups: comp.test,comp.other\n"
                         "Followup-To: comp.answers\n"
                         "Distribution: world\n"
                         "References: <r0@x>\n"
                         "\n"
                         "body\n");
    auto h = header("topic", "m4@x", "Ann Author");
    ASSERT_EQ(writeFollowUpArticle(profile, ": ", stored.message, *h, true),
              FollowUpResult::article);
    EXPECT_EQ(stamped(article()), "From: jdoe@example.org (Jane Doe)\n"
                                  "Newsgroups: comp.answers\n"
                                  "Subject: Re: topic\n"
                                  "Summary: \n"
                                  "Keywords: \n"
                                  "Followup-To: \n"
                                  "Distribution: world\n"
                                  "Expires: \n"
                                  "<stamp>\n"
                                  "References: <r0@x> <m4@x>\n"
                                  "\n"
                                  "In article <m4@x>, Ann Author wrote:\n"
                                  ": body\n"
                                  "\n");

    // Without a Followup-To the original group is kept, and without old References the answered id
    // stands alone. The last flag is false, so neither quote nor attribution may appear. This call
    // writes over the article from the first half of the test.
    StoredMessage plain("From: ann@x.org\nNewsgroups: comp.test\n\nbody\n");
    ASSERT_EQ(writeFollowUpArticle(profile, "> ", plain.message, *h, false),
              FollowUpResult::article);
    std::string text = readFile(article());
    EXPECT_NE(text.find("Newsgroups: comp.test\n"), std::string::npos);
    EXPECT_NE(text.find("References: <m4@x>\n"), std::string::npos);
    EXPECT_EQ(text.find("wrote:"), std::string::npos);
}

TEST_F(Compose, CancelOnlyOwnArticles) {
    // Ownership goes by the address, compared without regard to case: JDOE matches jdoe, and the
    // differing name in parentheses does not matter.
    StoredMessage own("From: JDOE@example.org (Jane)\nNewsgroups: comp.test\n"
                      "Distribution: local\n\nmine\n");
    auto h = header("mine", "c1@x");
    ASSERT_EQ(writeCancelArticle(profile, own.message, *h), ControlResult::written);
    // The control message takes newsgroup and distribution from the article it cancels, and the id
    // from the index entry. The old body is not repeated.
    EXPECT_EQ(stamped(article()), "From: jdoe@example.org (Jane Doe)\n"
                                  "Newsgroups: comp.test\n"
                                  "Subject: cancel\n"
                                  "Control: cancel <c1@x>\n"
                                  "Distribution: local\n"
                                  "<stamp>\n"
                                  "\n"
                                  "<c1@x> cancelled from kelp\n");

    // This address is one letter short of the user's, so a comparison that accepted a mere prefix
    // would let it through.
    StoredMessage other("From: jdo@example.org\nNewsgroups: comp.test\n\ntheirs\n");
    EXPECT_EQ(writeCancelArticle(profile, other.message, *h), ControlResult::notOwn);
    EXPECT_EQ(writeSupersedeArticle(profile, other.message, *h), ControlResult::notOwn);
    // An article without a From can't be shown to be the user's own, so it is refused as well.
    StoredMessage anonymous("Newsgroups: comp.test\n\nwho\n");
    EXPECT_EQ(writeCancelArticle(profile, anonymous.message, *h), ControlResult::notOwn);
    // The recorder keeps reports in call order: each refusal adds one, and the cancel that
    // succeeded added none.
    EXPECT_EQ(recorder.errors, (std::vector<std::string>{
                                   "You cannot cancel someone else's article.",
                                   "You cannot supersede someone else's article.",
                                   "You cannot cancel someone else's article.",
                               }));
}

TEST_F(Compose, Supersede) {
    StoredMessage own("From: jdoe@example.org\nNewsgroups: comp.test\nSubject: Re: old\n"
                      "References: <a@x>\n   <b@x>\n\nold body\n");
    auto h = header("old", "s1@x");
    ASSERT_EQ(writeSupersedeArticle(profile, own.message, *h), ControlResult::written);
    // The new article takes the place of the old one, so it is no reply to it: the subject has no
    // Re:, and References are copied with their line fold but without the old article's id, which
    // goes into Supersedes. The old body is not carried over.
    EXPECT_EQ(stamped(article()), "From: jdoe@example.org (Jane Doe)\n"
                                  "Newsgroups: comp.test\n"
                                  "Subject: old\n"
                                  "Summary: \n"
                                  "Keywords: \n"
                                  "Expires: \n"
                                  "Followup-To: \n"
                                  "Distribution: \n"
                                  "<stamp>\n"
                                  "References: <a@x>\n   <b@x>\n"
                                  "Supersedes: <s1@x>\n"
                                  "\n\n");
}

TEST_F(Compose, EditorOnLetterOrTranslatedMessage) {
    std::string editor = home / "editor";
    // Records which file it was given and appends one PC-set byte (0x82, e acute).
    makeExecutable(editor, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/edited\"\n"
                           "printf '\\202\\n' >> \"$1\"\n");
    profile.editor = editor;
    writeFile(letter(), "caf\xe9\n");

    // With no maps the editor works on the letter itself, and the byte 0x82 that it appends stays
    // as it is.
    EXPECT_TRUE(editFile(profile, letter(), CharsetMaps{}));
    EXPECT_EQ(readFile(home / "edited"), letter() + "\n");
    EXPECT_EQ(readFile(letter()), "caf\xe9\n\x82\n");

    // Both tables cover the upper half of the byte range, so entry i stands for byte 0x80 + i.
    // They start as identity, and the test then changes one pair. The local names hide the isoToPc
    // that a later test takes from outside.
    uint8_t isoToPc[128], pcToIso[128];
    for (int i = 0; i < 128; ++i)
        isoToPc[i] = pcToIso[i] = uint8_t(0x80 + i);
    // The two entries must be inverses of each other, or the letter would come back changed from
    // an edit that did not touch it.
    isoToPc[0xE9 - 0x80] = 0x82;
    pcToIso[0x82 - 0x80] = 0xE9;
    profile.charsetTranslation = true;
    writeFile(letter(), "caf\xe9\n");
    CharMap toPc(isoToPc), toIso(pcToIso);
    // With maps the editor is given a translated copy named message. The stored 0xE9 reaches it as
    // 0x82, the script appends another 0x82, and on the way back both become 0xE9 in the letter.
    EXPECT_TRUE(editFile(profile, letter(), CharsetMaps{&toPc, &toIso}));
    EXPECT_EQ(readFile(home / "edited"), profile.programDir + "/message\n");
    EXPECT_EQ(readFile(profile.programDir + "/message"), "caf\x82\n\x82\n");
    EXPECT_EQ(readFile(letter()), "caf\xe9\n\xe9\n");

    // A source file that can't be read gives false and one report. As the list holds nothing else,
    // the two edits before it reported no error.
    EXPECT_FALSE(editFile(profile, home / "missing", CharsetMaps{&toPc, &toIso}));
    EXPECT_EQ(recorder.errors, std::vector<std::string>{"Cannot read file " + home / "missing"});
}

TEST_F(Compose, SpellCheckerRunsQuietlyInHome) {
    // The fixture names no spell checker, and the result is then 0.
    EXPECT_EQ(checkSpelling(profile, letter()), 0);
    std::string spell = home / "spell";
    // The script finds its output file through its own path, because its working directory is the
    // thing being checked.
    makeExecutable(spell, "#!/bin/sh\npwd > \"$(dirname \"$0\")/where\"\necho noise\nexit 4\n");
    profile.spell = spell + " %f";
    // The checker's exit status comes back unchanged.
    EXPECT_EQ(checkSpelling(profile, letter()), 4);
    // The command was run with the profile's home as working directory.
    EXPECT_EQ(readFile(home / "where"), home.path() + "\n");
}

TEST_F(Compose, EditorWithTheConsoleMaps) {
    std::string editor = home / "editor";
    // This editor changes nothing; it saves a copy of what it was given, so the translated text
    // can be looked at after the edit.
    makeExecutable(editor, "#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/seen\"\n");
    profile.editor = editor;
    profile.charsetTranslation = true;
    std::string latin = "Gr\xfc\xdf \xe9t\xe9\n";
    writeFile(letter(), latin);
    // No maps are passed here, so editFile has to find its own.
    EXPECT_TRUE(editFile(profile, letter()));
    std::string seen = readFile(home / "seen");
    // Translation maps one byte to one byte, so the lengths agree. The test must stop if they
    // don't, as the loop uses the same index for both strings.
    ASSERT_EQ(seen.size(), latin.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(uint8_t(seen[i]), isoToPc.translate(uint8_t(latin[i])));
    EXPECT_EQ(readFile(letter()), latin); // the round trip gives the text back
}

// An editor that never ran or gave up is said; the file stays as it was left.
TEST_F(Compose, EditorThatCannotRunOrFailsIsReported) {
    // An editor that does run and then gives up, for the report that carries an exit status.
    std::string failing = home / "failing";
    makeExecutable(failing, "#!/bin/sh\nexit 3\n");
    std::string notRunnable = home / "not-runnable";
    writeFile(notRunnable, "plain text, no execute bit\n");
    // In order: a path that does not exist, a bare name to be looked up on the search path, a file
    // without the execute bit, and an editor that runs and fails. The last report names the
    // program without its argument -x.
    struct Case {
        std::string editor;
        std::string error;
    } cases[] = {
        {home / "no-such-editor",
         "Cannot run the editor " + home / "no-such-editor" + ": No such file or directory"},
        {"no-such-editor-on-path", "Cannot run the editor no-such-editor-on-path: No such file "
                                   "or directory"},
        {notRunnable, "Cannot run the editor " + notRunnable + ": Permission denied"},
        {failing + " -x", "The editor " + failing + " ended with status 3"},
    };
    for (const Case& c : cases) {
        // The recorder collects over the whole test, so it is emptied for each case to compare
        // with exactly one report.
        recorder.errors.clear();
        profile.editor = c.editor;
        writeFile(letter(), "text\n");
        // The result is true even though the editor failed: the trouble is told through the
        // report, not through the return value.
        EXPECT_TRUE(editFile(profile, letter(), CharsetMaps{})) << c.editor;
        EXPECT_EQ(recorder.errors, std::vector<std::string>{c.error}) << c.editor;
        EXPECT_EQ(readFile(letter()), "text\n");
    }
}

// Composing in UTF-8: what the editor is handed from a MIME message.
class ComposeUtf8 : public Compose {
  protected:
    // The base constructor has already filled in the profile, so this flag is the one difference
    // between the two fixtures.
    ComposeUtf8() { profile.utf8Terminal = true; }
    // The letter's text after its stamp.
    std::string afterStamp(const std::string& path) {
        std::string text = stamped(path);
        // The mark with its line break is 8 characters long, so the text starts at the first line
        // after the stamp.
        return text.substr(text.find("<stamp>\n") + 8);
    }
};

// Three things here need care: the name in Cc holds an encoded comma (=2C), names and subject are
// encoded words, and the = at the end of a body line is a soft break that joins it with the next
// line.
const char* const quotedPrintableMail = "From: =?utf-8?q?J=C3=B6rg?= <j@x.org>\n"
                                        "Cc: =?utf-8?q?M=C3=BCller=2C_Hans?= <h@x.org>\n"
                                        "To: me@x.org\n"
                                        "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n"
                                        "MIME-Version: 1.0\n"
                                        "Content-Type: text/plain; charset=utf-8\n"
                                        "Content-Transfer-Encoding: quoted-printable\n"
                                        "\n"
                                        "Sch=C3=B6ne Gr=C3=BC=C3=9Fe,\n"
                                        "caf=C3=A9 =\n"
                                        "morgen?\n";

TEST_F(ComposeUtf8, ReplyQuotesTheDecodedBodyAndNames) {
    StoredMessage stored(quotedPrintableMail);
    auto h = header("=?utf-8?q?Gr=C3=BC=C3=9Fe?=", "m1@x.org");
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, true, true));
    std::string text = stamped(letter());
    // The sender is cut down to the bare address, while the Cc keeps its name. Once decoded, that
    // name holds a comma, so it has to be put in quotes or it would read as two addresses.
    EXPECT_EQ(text.substr(0, text.find("<stamp>")), "To: j@x.org\n"
                                                    "Cc: \"M\xC3\xBCller, Hans\" <h@x.org>\n"
                                                    "Bcc: \n"
                                                    "From: jdoe@example.org (Jane Doe)\n"
                                                    "Subject: Re: Gr\xC3\xBC\xC3\x9F"
                                                    "e\n");
    // The search finds the end of the last header line together with the empty line after it, so
    // the rest is the whole body. The soft break is gone: two stored lines are quoted as one.
    EXPECT_EQ(text.substr(text.find("\n\n")), "\n\nIn article <m1@x.org>, you wrote:\n"
                                              "> Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                              "e,\n"
                                              "> caf\xC3\xA9 morgen?\n"
                                              "\n");
}

TEST_F(ComposeUtf8, FollowUpAttributesToTheDecodedAuthor) {
    StoredMessage stored(quotedPrintableMail);
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter e is one. The subject is given decoded and the author still encoded; both must come
    // out as UTF-8.
    auto h = header("Gr\xC3\xBC\xC3\x9F"
                    "e",
                    "m1@x.org", "=?utf-8?q?J=C3=B6rg?=");
    ASSERT_EQ(writeFollowUpArticle(profile, "> ", stored.message, *h, true),
              FollowUpResult::article);
    std::string text = afterStamp(article());
    EXPECT_NE(text.find("In article <m1@x.org>, J\xC3\xB6rg wrote:\n> Sch\xC3\xB6ne"),
              std::string::npos)
        << text;
    EXPECT_NE(readFile(article()).find("Subject: Re: Gr\xC3\xBC\xC3\x9F"
                                       "e\n"),
              std::string::npos);
}

TEST_F(ComposeUtf8, ForwardShowsTheDecodedHeaderAndBase64Body) {
    // Three encodings in one message: a Latin-1 name whose byte E9 must become the two bytes C3
    // A9, a base64 subject, and a base64 body.
    StoredMessage stored("From: =?iso-8859-1?q?Andr=E9?= <a@x.org>\n"
                         "Subject: =?utf-8?b?Q2Fmw6k=?=\n"
                         "Date: Mon, 21 Dec 2026 10:00:00 +0000\n"
                         "Content-Type: text/plain; charset=utf-8\n"
                         "Content-Transfer-Encoding: base64\n"
                         "\n"
                         "w6l0w6kK\n");
    ASSERT_TRUE(writeForwardLetter(profile, "> ", stored.message, "b@x.org"));
    std::string text = readFile(letter());
    EXPECT_NE(text.find("Subject: Caf\xC3\xA9 (fwd)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("> From: Andr\xC3\xA9 <a@x.org>\n"), std::string::npos) << text;
    // The quoted header, the bare prefix for the blank line and the decoded body are matched as
    // one piece, which also fixes their order.
    EXPECT_NE(text.find("> Subject: Caf\xC3\xA9\n> \n> \xC3\xA9t\xC3\xA9\n"), std::string::npos)
        << text;
}

// 8-bit text without a charset reaches a UTF-8 editor as the pager shows it.
TEST_F(ComposeUtf8, EightBitBodyIsConvertedForTheEditor) {
    StoredMessage stored("From: a@x.org\nSubject: s\n\ncaf\xE9\n");
    auto h = header("s", "m1@x.org");
    // With the setting on, the unlabelled byte 0xE9 is read as ISO-8859-1, an e acute, and written
    // as C3 A9.
    profile.charsetTranslation = true;
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, false, true));
    EXPECT_EQ(afterStamp(letter()), "In-Reply-To: <m1@x.org>\n\n> caf\xC3\xA9\n\n");
    // With the setting off, the same byte is read from the PC set and becomes a U acute, C3 9A.
    // The second call writes the letter anew.
    profile.charsetTranslation = false;
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, false, true));
    // The PC byte 0xE9 (code page 850) as the pager draws it.
    EXPECT_EQ(afterStamp(letter()), "In-Reply-To: <m1@x.org>\n\n> caf\xC3\x9A\n\n");
}

// Outside UTF-8 the quote is the stored bytes, and a decoded UTF-8 subject from the index
// goes back into the words it came in.
TEST_F(Compose, EightBitEditorGetsStoredBytes) {
    StoredMessage stored(quotedPrintableMail);
    auto h = header("Gr\xC3\xBC\xC3\x9F"
                    "e",
                    "m1@x.org");
    ASSERT_TRUE(writeReplyLetter(profile, "> ", stored.message, *h, false, true));
    std::string text = readFile(letter());
    // The quote is still in quoted-printable form, with the soft break at the end of its second
    // line.
    EXPECT_NE(text.find("> Sch=C3=B6ne Gr=C3=BC=C3=9Fe,\n> caf=C3=A9 =\n"), std::string::npos);
    size_t subject = text.find("Subject: Re: =?");
    ASSERT_NE(subject, std::string::npos) << text;
    // The text before the encoded word, from Subject to the blank after Re:, is 13 characters
    // long, so line runs from the =? up to the line break.
    std::string line = text.substr(subject + 13, text.find('\n', subject) - subject - 13);
    // An encoded word is pure ASCII; a byte of 0x80 or more would mean that raw UTF-8 had got into
    // the header.
    for (char c : line)
        EXPECT_LT(uint8_t(c), 0x80) << line;
}

TEST_F(ComposeUtf8, EditorGetsTheLetterItselfEvenWithTheCharsetSetting) {
    std::string editor = home / "editor";
    // The script notes which file it was given and appends a line in UTF-8, written as octal
    // escapes.
    makeExecutable(editor, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/edited\"\n"
                           "printf 'Gr\\303\\274\\303\\237e\\n' >> \"$1\"\n");
    profile.editor = editor;
    profile.charsetTranslation = true;
    writeFile(letter(), "caf\xC3\xA9\n");
    EXPECT_TRUE(editFile(profile, letter()));
    // The editor got the letter's own path and not the copy named message. Mapping the bytes of
    // UTF-8 text one by one would break it, so the setting has no effect here.
    EXPECT_EQ(readFile(home / "edited"), letter() + "\n");
    EXPECT_EQ(readFile(letter()), "caf\xC3\xA9\nGr\xC3\xBC\xC3\x9F"
                                  "e\n");
}

// A queued message is handed back decoded, and queued again as it was.
TEST_F(ComposeUtf8, QueuedMessageIsDecodedForReediting) {
    // The header words are in UTF-8 but the body is labelled ISO-8859-1, so each part has to be
    // decoded by its own charset.
    StoredMessage stored("To: =?UTF-8?Q?J=C3=B6rg?= <j@x.org>\n"
                         "Subject: =?UTF-8?Q?caf=C3=A9?=\n"
                         "Lines: 1\n"
                         "MIME-Version: 1.0\n"
                         "Content-Type: text/plain; charset=ISO-8859-1\n"
                         "Content-Transfer-Encoding: 8bit\n"
                         "\n"
                         "Gr\xFC\xDF"
                         "e\n");
    ASSERT_TRUE(writeQueuedLetter(profile, stored.message));
    // The three MIME fields are gone, because they describe the stored form and would be wrong for
    // the decoded text. Lines is kept.
    EXPECT_EQ(readFile(letter()), "To: J\xC3\xB6rg <j@x.org>\n"
                                  "Subject: caf\xC3\xA9\n"
                                  "Lines: 1\n"
                                  "\n"
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e\n");
}

// Outside UTF-8 a decoded name from the index is written into the body in ISO-8859-1, the
// charset 8-bit text goes out labelled with; raw 8-bit names stay as they are.
TEST_F(Compose, EightBitAttributionUsesIsoLatin1) {
    StoredMessage stored("From: a@x.org\nSubject: s\n\nbody\n");
    // In order: a UTF-8 name that fits ISO-8859-1, where C3 B6 shrinks to F6; a name that is raw
    // 8-bit already; one whose characters ISO-8859-1 does not have, which keeps its UTF-8 bytes;
    // and plain ASCII.
    struct Case {
        const char* author;
        const char* written;
    } cases[] = {
        {"J\xC3\xB6rg", "J\xF6rg"},
        {"J\xF6rg", "J\xF6rg"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"Ann", "Ann"},
    };
    for (const Case& c : cases) {
        auto h = header("s", "m1@x", c.author);
        ASSERT_EQ(writeFollowUpArticle(profile, "> ", stored.message, *h, true),
                  FollowUpResult::article);
        // The attribution is matched together with the first quoted line, so a name cut short or
        // converted twice would not be found.
        EXPECT_NE(readFile(article()).find("In article <m1@x>, " + std::string(c.written) +
                                           " wrote:\n> body\n"),
                  std::string::npos)
            << c.author;
    }
}
