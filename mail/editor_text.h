#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "mail/message_span.h"

struct UserProfile;

// Text taken from a stored message into a work file. When the profile composes in UTF-8 it is
// the text the user reads (encoded words, transfer encodings and charsets undone); otherwise the
// stored bytes as they always were.

// 8-bit text that declares no charset, in UTF-8: ISO-8859-1 with the charset setting on, else
// the PC glyphs the pager shows for it.
std::string eightBitToUtf8(std::string_view text, bool latin1);

// A header value (a Subject, an author's name) for the work file.
std::string letterText(const UserProfile& profile, std::string_view stored);
// The same for a name written into the body (an attribution line): outside UTF-8, decoded
// UTF-8 from the index becomes the ISO-8859-1 that 8-bit text is labelled with, where it fits.
std::string letterBodyText(const UserProfile& profile, std::string_view stored);
// An address list (a Cc value) for the work file.
std::string letterAddresses(const UserProfile& profile, std::string_view stored);

// Writes the body of the message, each line after the prefix (none when null).
bool quoteMessage(const UserProfile& profile, const MessageSpan& message, std::FILE* out,
                  const char* prefix);

// A queued message (as it went out) as the user edits it again.
std::string editableMessage(const UserProfile& profile, std::string_view queued);

// The message's bytes; false when they cannot be read.
bool readMessage(const MessageSpan& message, std::string& bytes);
