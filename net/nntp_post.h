#pragma once
#include <string>
#include <string_view>

#include "net/nntp_client.h"

// The outcome of posting one article.
struct PostResult {
    enum class Status {
        Accepted, // 240: the server took the article
        Refused,  // 440 (posting not allowed) or 441 (the article was refused): keep it
        Failed,   // no answer or an unexpected one: the connection is unusable
    } status = Status::Failed;
    int code = 0;       // the server's last code, 0 when there was none
    std::string reason; // the server's answer as it may be shown, or the failure
};

// Posts one article on a connected client (POST, 340, the text, 240 or 441). The text is a
// whole article, header, empty line and body, with LF or CRLF line ends; it is sent with CRLF
// and dot-stuffing, and ended as the protocol asks. An article without an empty line ending
// its header is refused before anything is sent.
PostResult postArticle(NntpClient& client, std::string_view article);

// The text as it goes on the wire: CRLF line ends, dot-stuffed, ".\r\n" last.
std::string wireArticle(std::string_view article);
