/*
 * Writes the text of a news posting into the article work file, ready for the editor or for
 * sending. Each writer first reads the fields it needs from the answered message, then opens the
 * WorkFile, writes the header, an empty line and the body, and reports success only if closing the
 * file succeeds. Fields written empty are there for the user to fill in; queueMessage later drops
 * those still empty. A follow-up may turn into a mail letter, and cancel and supersede are refused
 * unless the article is the user's own.
 */
#include "mail/post_news.h"

#include "foundation/text_util.h"
#include "mail/compose_mail.h"
#include "mail/compose_text.h"
#include "mail/compose_work_file.h"
#include "mail/editor_text.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/user_profile.h"

namespace {

std::string trimmed(const std::string& text) {
    // Text of nothing but blanks gives an empty string, which is how a blank Followup-To is
    // recognised.
    size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

std::string messageIdOf(const ArticleHeader& header) {
    // A header may have no Message-ID, and a std::string cannot be built from a null pointer, so a
    // missing one becomes empty.
    return header.messageId ? header.messageId.get() : "";
}

void writeDistribution(std::FILE* out, const std::optional<std::string>& distribution) {
    // A missing distribution still gets its line, left empty for the user to fill in.
    std::fprintf(out, "Distribution: %s\n", distribution ? distribution->c_str() : "");
}

} // namespace

bool writeNewArticle(const UserProfile& profile, const std::string& groupName,
                     const std::string& subject) {
    WorkFile article(articlePath(profile));
    if (!article) return false;
    std::FILE* out = article.file();
    writeFromLine(out, profile);
    std::fprintf(out, "Newsgroups: %s\n", groupName.c_str());
    std::fprintf(out, "Subject: %s\n", subject.empty() ? "(none)" : subject.c_str());
    std::fputs("Summary: \nKeywords: \nFollowup-To: \nDistribution: \nExpires: \n", out);
    writeStamp(out, profile);
    // The first newline ends the header; the second leaves an empty line of body above the
    // signature.
    std::fputs("\n\n", out);
    appendSignature(out, profile.signature);
    return article.close();
}

FollowUpResult writeFollowUpArticle(const UserProfile& profile, const char* quote,
                                    const MessageSpan& message, const ArticleHeader& header,
                                    bool quoting) {
    std::optional<std::string> followupTo = headerValue(message, "Followup-To:");
    // This test comes before the article file is opened, so an answer by mail leaves that file
    // untouched. Blanks and case do not count: " Poster" is taken as poster.
    if (followupTo && equalsIgnoreCase(trimmed(*followupTo).c_str(), "poster"))
        return writeReplyLetter(profile, quote, message, header, true, quoting)
                   ? FollowUpResult::mailReply
                   : FollowUpResult::failed;
    std::optional<std::string> newsgroups = headerValue(message, "Newsgroups:");
    std::optional<std::string> references = headerValue(message, "References:");
    std::optional<std::string> distribution = headerValue(message, "Distribution:");
    // An empty Followup-To names no groups: the article's own groups are answered.
    if (followupTo && trimmed(*followupTo).empty()) followupTo.reset();
    std::string messageId = messageIdOf(header);

    WorkFile article(articlePath(profile));
    if (!article) return FollowUpResult::failed;
    std::FILE* out = article.file();
    writeFromLine(out, profile);
    // Followup-To decides where the answer goes: with Newsgroups "a,b" and Followup-To "b" the
    // line reads "Newsgroups: b". Without it the article's own groups are used.
    std::fprintf(out, "Newsgroups: %s\n",
                 followupTo ? followupTo->c_str() : newsgroups.value_or("").c_str());
    std::fprintf(out, "Subject: Re: %s\n", letterText(profile, header.subject.text()).c_str());
    std::fputs("Summary: \nKeywords: \nFollowup-To: \n", out);
    writeDistribution(out, distribution);
    std::fputs("Expires: \n", out);
    writeStamp(out, profile);
    // The article's old references and its own id go in together, so the follow-up can be placed
    // below it in the thread.
    writeReferences(out, references, messageId);
    // This newline ends the header; a field written after it would become part of the body.
    std::fputs("\n", out);
    if (quoting) {
        std::fprintf(out, "In article <%s>, %s wrote:\n", messageId.c_str(),
                     letterBodyText(profile, header.author.text()).c_str());
        quoteMessage(profile, message, out, quote);
    }
    std::fputs("\n", out);
    appendSignature(out, profile.signature);
    return article.close() ? FollowUpResult::article : FollowUpResult::failed;
}

ControlResult writeCancelArticle(const UserProfile& profile, const MessageSpan& message,
                                 const ArticleHeader& header) {
    std::optional<std::string> distribution = headerValue(message, "Distribution:");
    std::optional<std::string> from = headerValue(message, "From:");
    std::optional<std::string> newsgroups = headerValue(message, "Newsgroups:");
    // Ownership is settled before the work file is opened, so a refusal does not overwrite a text
    // already there.
    if (!isOwnArticle(from, profile.user)) {
        reportError("You cannot cancel someone else's article.");
        return ControlResult::notOwn;
    }
    std::string messageId = messageIdOf(header);
    WorkFile article(articlePath(profile));
    if (!article) return ControlResult::failed;
    std::FILE* out = article.file();
    writeFromLine(out, profile);
    std::fprintf(out, "Newsgroups: %s\n", newsgroups.value_or("").c_str());
    std::fputs("Subject: cancel\n", out);
    // The id is held without angle brackets, and the format adds them; a cancel must name the
    // article by its full id.
    std::fprintf(out, "Control: cancel <%s>\n", messageId.c_str());
    // Nobody edits a cancel before it is sent, so the line is left out rather than offered empty.
    if (distribution) std::fprintf(out, "Distribution: %s\n", distribution->c_str());
    writeStamp(out, profile);
    std::fprintf(out, "\n<%s> cancelled from kelp\n", messageId.c_str());
    // A failed close counts as a failed article, so that a text cut short is not offered for
    // sending.
    return article.close() ? ControlResult::written : ControlResult::failed;
}

ControlResult writeSupersedeArticle(const UserProfile& profile, const MessageSpan& message,
                                    const ArticleHeader& header) {
    std::optional<std::string> distribution = headerValue(message, "Distribution:");
    std::optional<std::string> from = headerValue(message, "From:");
    std::optional<std::string> newsgroups = headerValue(message, "Newsgroups:");
    std::optional<std::string> references = headerValue(message, "References:");
    if (!isOwnArticle(from, profile.user)) {
        reportError("You cannot supersede someone else's article.");
        return ControlResult::notOwn;
    }
    WorkFile article(articlePath(profile));
    if (!article) return ControlResult::failed;
    std::FILE* out = article.file();
    writeFromLine(out, profile);
    std::fprintf(out, "Newsgroups: %s\n", newsgroups.value_or("").c_str());
    std::fprintf(out, "Subject: %s\n", letterText(profile, header.subject.text()).c_str());
    std::fputs("Summary: \nKeywords: \nExpires: \nFollowup-To: \n", out);
    writeDistribution(out, distribution);
    writeStamp(out, profile);
    // A superseding article takes the place of the old one in its thread, so the references are
    // copied as they are, without adding the old id as a follow-up does.
    if (references) std::fprintf(out, "References: %s\n", references->c_str());
    std::fprintf(out, "Supersedes: <%s>\n", messageIdOf(header).c_str());
    // The header ends here; what follows is an empty line and the signature, and the user writes
    // the new text in the editor.
    std::fputs("\n\n", out);
    appendSignature(out, profile.signature);
    return article.close() ? ControlResult::written : ControlResult::failed;
}
