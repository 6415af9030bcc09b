/*
 * Writes the text of a letter, header lines first and then the body, into the one work file that
 * letterPath() names. The reply and forward writers take the header values from the stored message
 * before they open that file, and the queued writer takes the whole message, so a queued message
 * that cannot be read leaves the letter untouched. Once the file is open, the result of close()
 * decides what a writer returns.
 */
#include "mail/compose_mail.h"

#include "mail/compose_text.h"
#include "mail/compose_work_file.h"
#include "mail/editor_text.h"
#include "replies/record_file.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/user_profile.h"

namespace {

// A folded value quoted line by line: every continuation gets the prefix too.
std::string quotedValue(const std::string& value, const char* prefix) {
    // The first line gets no prefix here, because writeForwardLetter() prints it before the header
    // name. With "> ", a value folded into two lines comes back with one prefix, at the start of
    // the second.
    std::string result;
    for (char c : value) {
        result += c;
        if (c == '\n') result += prefix;
    }
    return result;
}

// A new letter's To and the profile's Cc and Bcc.
void writeRecipients(std::FILE* out, const std::string& to, const UserProfile& profile) {
    std::fprintf(out, "To: %s\n", to.c_str());
    std::fprintf(out, "Cc: %s\n", profile.cc.value_or("").c_str());
    std::fprintf(out, "Bcc: %s\n", profile.bcc.value_or("").c_str());
}

} // namespace

std::string letterPath(const UserProfile& profile) {
    return profile.programDir + "/letter";
}

std::string articlePath(const UserProfile& profile) {
    return profile.programDir + "/article";
}

bool writeNewLetter(const UserProfile& profile, const std::string& to, const std::string& subject) {
    if (to.empty()) return false;
    WorkFile letter(letterPath(profile));
    if (!letter) return false;
    std::FILE* out = letter.file();
    writeRecipients(out, to, profile);
    writeFromLine(out, profile);
    std::fprintf(out, "Subject: %s\n", subject.empty() ? "(none)" : subject.c_str());
    writeStamp(out, profile);
    std::fputs("\n\n", out);
    appendSignature(out, profile.signature);
    return letter.close();
}

bool writeReplyLetter(const UserProfile& profile, const char* quote, const MessageSpan& message,
                      const ArticleHeader& header, bool isNews, bool quoting) {
    std::optional<std::string> cc = headerValue(message, "Cc:");
    std::optional<std::string> from = headerValue(message, "From:");
    std::optional<std::string> newsgroups = headerValue(message, "Newsgroups:");
    std::optional<std::string> references = headerValue(message, "References:");
    std::optional<std::string> replyTo = headerValue(message, "Reply-To:");
    // The stored id may be null, and a std::string cannot be made from a null pointer; an empty
    // one leaves out In-Reply-To below.
    std::string messageId = header.messageId ? header.messageId.get() : "";

    WorkFile letter(letterPath(profile));
    if (!letter) return false;
    std::FILE* out = letter.file();
    std::string addresses;
    // Reply-To decides alone when it is there: if no address is found in it, From is not tried and
    // To stays blank.
    if (replyTo)
        addresses = extractAddresses(*replyTo);
    else if (from)
        addresses = extractAddresses(*from);
    std::fprintf(out, "To:%s\n", addresses.empty() ? " " : addresses.c_str());
    std::string ccLine = profile.cc.value_or("");
    if (cc) {
        // The comma goes in only when the profile has a Cc, so none is put before the original's
        // addresses otherwise.
        if (!ccLine.empty()) ccLine += ", ";
        ccLine += letterAddresses(profile, *cc);
    }
    std::fprintf(out, "Cc: %s\n", ccLine.c_str());
    std::fprintf(out, "Bcc: %s\n", profile.bcc.value_or("").c_str());
    writeFromLine(out, profile);
    std::fprintf(out, "Subject: Re: %s\n", letterText(profile, header.subject.text()).c_str());
    if (newsgroups) std::fprintf(out, "Newsgroups: %s\n", newsgroups->c_str());
    writeStamp(out, profile);
    // References goes into news replies only, In-Reply-To into mail replies too when the id is
    // known.
    if (isNews) writeReferences(out, references, messageId);
    if (!messageId.empty()) std::fprintf(out, "In-Reply-To: <%s>\n", messageId.c_str());
    std::fputs("\n", out);
    if (quoting) {
        if (isNews) std::fprintf(out, "In article <%s>, you wrote:\n", messageId.c_str());
        quoteMessage(profile, message, out, quote);
    }
    std::fputs("\n", out);
    appendSignature(out, profile.signature);
    return letter.close();
}

bool writeForwardLetter(const UserProfile& profile, const char* quote, const MessageSpan& message,
                        const std::string& to) {
    if (to.empty()) return false;
    // Set before use, as quote is appended to strings and printed with %s, where null is
    // undefined.
    if (!quote) quote = "";
    std::optional<std::string> date = headerValue(message, "Date:");
    std::optional<std::string> from = headerValue(message, "From:");
    std::optional<std::string> toValue = headerValue(message, "To:");
    std::optional<std::string> cc = headerValue(message, "Cc:");
    std::optional<std::string> subject = headerValue(message, "Subject:");
    if (profile.composesUtf8()) {
        // The list holds pointers, so the variables themselves are changed; values the message
        // lacks stay absent.
        for (std::optional<std::string>* value : {&date, &from, &toValue, &cc, &subject})
            if (*value) **value = letterText(profile, **value);
    }
    // From here subject has a value, so its quoted line below is written even when the original
    // had none.
    if (!subject) subject = "(none)";

    WorkFile letter(letterPath(profile));
    if (!letter) return false;
    std::FILE* out = letter.file();
    writeRecipients(out, to, profile);
    std::fprintf(out, "Subject: %s (fwd)\n", subject->c_str());
    writeFromLine(out, profile);
    writeStamp(out, profile);
    std::fputs("\nForwarded message:\n", out);
    auto quoted = [&](const char* name, const std::optional<std::string>& value) {
        if (value) std::fprintf(out, "%s%s: %s\n", quote, name, quotedValue(*value, quote).c_str());
    };
    // A header line the original lacks is left out rather than written empty.
    quoted("Date", date);
    quoted("From", from);
    quoted("To", toValue);
    quoted("Cc", cc);
    quoted("Subject", subject);
    // The prefix alone makes a quoted blank line between the quoted header lines and the body.
    std::fprintf(out, "%s\n", quote);
    quoteMessage(profile, message, out, quote);
    return letter.close();
}

bool writeQueuedLetter(const UserProfile& profile, const MessageSpan& message) {
    std::string queued;
    if (!readMessage(message, queued)) return false;
    std::string text = editableMessage(profile, queued);
    WorkFile letter(letterPath(profile));
    if (!letter) return false;
    // Written by length, so a zero byte in the text does not cut it short.
    std::fwrite(text.data(), 1, text.size(), letter.file());
    return letter.close();
}
