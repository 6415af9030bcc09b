#pragma once
#include <string>

#include "mail/message_span.h"

class ArticleHeader;
struct UserProfile;

// The texts of news postings, follow-ups, cancels and supersedes, written into the work file
// "article" of the program directory ("Cannot write file %s" shown when it cannot be).

// postArticle, once its form gave the Subject (empty becomes "(none)").
bool writeNewArticle(const UserProfile& profile, const std::string& groupName,
                     const std::string& subject);

enum class FollowUpResult {
    article,   // "article" written: edit it and offer the news send menu
    mailReply, // Followup-To said poster: a mail reply was written into "letter" instead
    failed,
};
FollowUpResult writeFollowUpArticle(const UserProfile& profile, const char* quote,
                                    const MessageSpan& message, const ArticleHeader& header,
                                    bool quoting);

enum class ControlResult {
    written, // cancel: ask "Cancel article?" and queue "article" as news; supersede: edit it
    notOwn,  // the error naming the refusal was shown
    failed,
};
ControlResult writeCancelArticle(const UserProfile& profile, const MessageSpan& message,
                                 const ArticleHeader& header);
ControlResult writeSupersedeArticle(const UserProfile& profile, const MessageSpan& message,
                                    const ArticleHeader& header);
