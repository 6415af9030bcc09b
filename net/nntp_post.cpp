/*
 * Posts an article in two exchanges: the POST command, then, if the server answers 340, the whole
 * text in wire form and a second reply. The reply's code decides the status of the result. Where
 * no reply can be judged, the result keeps its default status Failed and code 0.
 */
#include "net/nntp_post.h"

std::string wireArticle(std::string_view article) {
    std::string wire;
    wire.reserve(article.size() + article.size() / 32 + 8);
    size_t pos = 0;
    while (pos < article.size()) {
        size_t end = article.find('\n', pos);
        // A last line without a line end runs to the end of the text and still gets its CRLF.
        size_t next = end == std::string_view::npos ? article.size() : end + 1;
        std::string_view line =
            article.substr(pos, (end == std::string_view::npos ? next : end) - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The added dot keeps a text line of one dot from ending the article early: ".x" goes out
        // as "..x".
        if (!line.empty() && line[0] == '.') wire += '.';
        wire.append(line);
        wire += "\r\n";
        pos = next;
    }
    wire += ".\r\n";
    return wire;
}

namespace {

bool hasHeaderEnd(std::string_view article) {
    // The second pattern covers CRLF text too, since "\r\n\r\n" contains "\n\r\n".
    return article.find("\n\n") != std::string_view::npos ||
           article.find("\n\r\n") != std::string_view::npos;
}

PostResult outcome(PostResult::Status status, const NntpReply& reply) {
    PostResult result;
    result.status = status;
    result.code = reply.code;
    result.reason = describeReply(reply);
    return result;
}

} // namespace

PostResult postArticle(NntpClient& client, std::string_view article) {
    PostResult result;
    if (!hasHeaderEnd(article)) {
        result.status = PostResult::Status::Refused;
        result.reason = "the article has no empty line after its header";
        return result;
    }
    NntpReply reply;
    if (!client.command("POST", reply, result.reason)) return result;
    if (reply.code == 440) return outcome(PostResult::Status::Refused, reply);
    if (reply.code != 340) return outcome(PostResult::Status::Failed, reply);
    if (!client.send(wireArticle(article), result.reason) ||
        !client.reader().readReply(reply, result.reason))
        return result;
    if (reply.code == 240) return outcome(PostResult::Status::Accepted, reply);
    if (reply.code == 441) return outcome(PostResult::Status::Refused, reply);
    return outcome(PostResult::Status::Failed, reply);
}
