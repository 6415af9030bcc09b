#pragma once

// Mail written on screen: the form, the work file "letter", the editor and the mail send menu.
// They use the program's profile and store and work on session.currentArticle (news when
// session.currentGroup is set, otherwise a message of the current folder).

// The " Mail " form (To, Subject), then the new letter.
void composeMail();
// A reply to the current message, quoting its body when quote is set.
void replyToMessage(bool quote);
// The " Forward " form (To), then the current message forwarded.
void forwardMessage();
// The current message of a reply file copied into "letter", edited, and offered in the
// requeue menu; true when the new version was queued into the reply file it came from.
bool editQueuedMessage();
