#pragma once
#include <string>

#include "mail/message_span.h"

class ArticleHeader;
struct UserProfile;

// The texts of new mail, replies, forwards and re-edited queued messages, written into the
// work file "letter" of the program directory. Each gives false after showing "Cannot write
// file %s" when the work file cannot be written; the screens then stop. On success they run
// editFile on the letter and then the send menu.

std::string letterPath(const UserProfile& profile);
std::string articlePath(const UserProfile& profile);

// composeMail, once its form gave To (not empty) and Subject (empty becomes "(none)").
bool writeNewLetter(const UserProfile& profile, const std::string& to, const std::string& subject);

// replyToMessage on the stored message; isNews when a group is being read (References and the
// attribution line). quote is the quote prefix, quoting whether the body is quoted.
bool writeReplyLetter(const UserProfile& profile, const char* quote, const MessageSpan& message,
                      const ArticleHeader& header, bool isNews, bool quoting);

// forwardMessage, once its form gave To: the original's header lines and body quoted.
bool writeForwardLetter(const UserProfile& profile, const char* quote, const MessageSpan& message,
                        const std::string& to);

// editQueuedMessage: the queued message, header and body, copied into the letter.
bool writeQueuedLetter(const UserProfile& profile, const MessageSpan& message);
