#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mail/outgoing_message.h"
#include "replies/reply_packet.h"

class AliasTable;
class LoadedFolder;
struct UserProfile;

// Queueing composed messages in the reply area, and the reply lists' view of it.

// Tidies a composed file's header in place: drops Lines, X-Status and the MIME fields (with
// their continuation lines) and fields left empty, then adds Lines with the body's line count
// and the MIME lines the body needs (bodyMimeLines). False when the file cannot be read or
// rewritten; it is then as it was.
bool cleanUpMessage(const std::string& path, OutgoingCharset charset = {});

// One header line (To, Cc, Bcc or a continuation) with every word that names an alias
// replaced by its expansion; blanks, tabs, commas and parenthesised comments stay as they are.
std::string expandAliases(const std::string& line, const AliasTable& aliases);

// Appends the composed file at `path` to the reply file `kind` ("mail", "news", or the name
// of the reply file a re-edited message came from) and files a copy in the sent-mail or
// sent-news folder with a blank letter. The work file stays. False when nothing was queued.
bool queueMessage(const UserProfile& profile, const ReplyArea& area, const std::string& kind,
                  const std::string& path);

// The reply files present ("mail", then "news"), after the area was prepared.
std::vector<std::string> listReplyFiles(const ReplyArea& area);

// Size of a file, 0 when it cannot be opened: noted before a queued message is re-edited.
int64_t replyFileSize(const std::string& path);

// After a re-edited message was queued: marks the old row "D" and adds a row for the new
// record, which starts at sizeBefore. False when the new record cannot be read.
bool addRequeuedMessage(LoadedFolder& folder, int oldRow, int64_t sizeBefore);
