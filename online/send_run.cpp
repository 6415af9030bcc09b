/*
 * Works through the queued replies: mail goes to the sendmail program, news to the server, and
 * what was not accepted stays queued. run takes the locks, loads the journal, unpacks the packet,
 * passes each kind through sendKind and packs what remains. deliver handles a single message and
 * journals its digest before the reply file is rewritten, so a run stopped in between leaves a
 * trace by which the next one drops the message instead of sending it again.
 */
#include "online/send_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "format/record_scan.h"
#include "net/nntp_post.h"
#include "online/news_server_config.h"
#include "online/outgoing_message.h"
#include "online/send_config.h"
#include "online/send_journal.h"
#include "online/sendmail_program.h"
#include "online/session_guard.h"
#include "replies/reply_area_lock.h"
#include "replies/reply_packet.h"
#include "store/file_rewrite.h"

namespace {

// False means the file could not be opened or read. A missing file is a success with exists false,
// since it only means that nothing of that kind is queued.
bool readReplyFile(const std::string& path, std::string& data, bool& exists) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    exists = file != nullptr;
    data.clear();
    if (!file) return errno == ENOENT;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        data.append(buffer, n);
    return !std::ferror(file.get());
}

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The state of a single run. The options, the report function and the summary are held by
// reference and must outlive it; the journal and the news connection are shared by all messages of
// the run.
class SendRun {
  public:
    SendRun(const SendOptions& options, const SendReport& report, SendSummary& summary)
        : options_(options), report_(report), summary_(summary),
          journal_(sendJournalPath(options.home)) {}

    bool run(std::string& error);

  private:
    bool sendKind(const ReplyArea& area, const std::string& kind, std::string& error);
    // True when the message was accepted: it then leaves the reply file. False keeps it. A
    // journal that cannot be written sets error and stops the run.
    bool deliver(const std::string& kind, std::string_view text, std::string& error);
    bool post(std::string_view text, std::string& reason);

    const SendOptions& options_;
    const SendReport& report_;
    SendSummary& summary_;
    SendConfig config_;
    NewsServerConfig server_;
    SendJournal journal_;
    std::unique_ptr<NntpClient> client_;
    std::string newsFailure_; // once the server is out of reach, the rest of the news waits
};

bool SendRun::run(std::string& error) {
    readSendConfig(options_.configFiles, config_);
    readNewsServerConfig(options_.configFiles, server_);
    if (config_.reply.empty()) {
        error = "no reply packet: set reply in the configuration file";
        return false;
    }
    // Taken before the reply area is touched and held until run returns; without it another holder
    // of the session could change the same replies.
    SessionGuard session(options_.home + "/kelp");
    if (!session.held()) {
        error = session.failure();
        return false;
    }
    ReplyArea area{options_.home + "/replies", config_.reply, config_.compress, config_.uncompress};
    ::mkdir(area.directory.c_str(), 0700);
    ReplyAreaLock lock(area.directory);
    // An unreadable journal stops the run before anything is sent, because messages accepted
    // earlier could not be recognised.
    if (!journal_.load(error)) return false;
    if (!prepareReplyArea(area)) {
        error = "the reply packet could not be unpacked; nothing was sent";
        return false;
    }
    bool finished = true;
    // A failure with the mail leaves the news untried, but the packing below still takes place.
    for (const char* kind : {"mail", "news"})
        if (!sendKind(area, kind, error)) {
            finished = false;
            break;
        }
    // Cleared only after both reply files have been rewritten without the accepted messages;
    // sooner, a stopped run could send them twice. A dry run takes nothing out, so its journal
    // must stay.
    if (finished && !options_.dryRun && !journal_.clear(error)) finished = false;
    // Whatever happened, what is still queued goes back into the packet.
    if (packReplies(area) == PackResult::failed && finished) {
        // Set only if nothing failed before, so the first reason is the one the caller gets.
        error =
            "the reply packet could not be written again; the messages wait in " + area.directory;
        finished = false;
    }
    if (client_) client_->quit();
    return finished;
}

// Goes through one reply file and rebuilds it from the records that stay. error must come in
// empty, because text in it after an accepted message is read as a failed journal write.
bool SendRun::sendKind(const ReplyArea& area, const std::string& kind, std::string& error) {
    std::string path = area.replyFile(kind), data;
    bool exists;
    if (!readReplyFile(path, data, exists)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!exists) return true;
    RecordScan scan = scanRecords(data, ByteOrder::little);
    std::string kept;
    bool changed = false, broken = false;
    for (const RecordScan::Record& record : scan.records) {
        std::string_view text(data.data() + record.offset, record.length);
        // Includes the length field in front of the text, so a kept record is copied back byte for
        // byte and the file stays readable. Both views point into data, which must not change
        // during the loop.
        std::string_view whole(data.data() + record.offset - recordLengthSize,
                               record.length + recordLengthSize);
        std::string digest = messageDigest(kind, text);
        std::string line = describeOutgoing(kind, text);
        // The digest shows that this message was accepted before, so it is left out of kept and
        // vanishes with the rewrite.
        if (journal_.contains(digest)) {
            ++summary_.earlier;
            report_(true, line + ": sent by an earlier run");
            changed = true;
            continue;
        }
        // Counted and listed only. Nothing needs to go into kept, since a dry run does not rewrite
        // the file.
        if (options_.dryRun) {
            ++(kind == "news" ? summary_.news : summary_.mail);
            report_(true, line);
            continue;
        }
        if (!broken && deliver(kind, text, error)) {
            changed = true;
            // Accepted with an error set means the journal could not take the digest. This message
            // still leaves the file, but no further one is tried.
            broken = !error.empty();
            continue;
        }
        // Only messages that were not tried are counted here; deliver has already counted the ones
        // it could not pass on.
        if (broken) ++summary_.kept;
        kept.append(whole);
    }
    // From scan.tail on, the bytes form no whole record. They are copied unchanged and count as
    // one kept item, whatever their length.
    if (scan.tail < data.size()) {
        ++summary_.kept;
        report_(false, path + ": a damaged record stays where it is");
        kept.append(data, scan.tail);
    }
    // Of three records with only the second accepted, kept holds the first and third. This also
    // runs after a journal failure, so that what was sent leaves the file before the run stops.
    if (changed && !options_.dryRun && !rewriteFile(path, kept)) {
        error = "cannot rewrite " + path + ": " + std::strerror(errno) +
                " (the journal keeps what was sent)";
        return false;
    }
    return !broken;
}

// Passes on one message and turns the outcome into counts, a report line and a journal entry.
bool SendRun::deliver(const std::string& kind, std::string_view text, std::string& error) {
    std::string line = describeOutgoing(kind, text), reason;
    bool accepted;
    if (kind == "news") {
        accepted = post(text, reason);
    } else {
        accepted = runSendmail(sendmailArguments(config_.sendmail), text, reason);
        if (accepted) reason = "accepted";
    }
    if (!accepted) {
        ++summary_.kept;
        report_(false, line + ": kept (" + reason + ")");
        return false;
    }
    // On disk before anything else happens: a run killed from here on must not send it again.
    ++(kind == "news" ? summary_.news : summary_.mail);
    // The message is already out, so even a failed journal write returns true; false would put it
    // back in the queue to be sent again.
    if (!journal_.record(messageDigest(kind, text), error)) {
        report_(true, line + ": " + reason);
        error += "; the rest waits";
        return true;
    }
    report_(true, line + ": " + reason);
    return true;
}

// The connection is opened by the first article and reused for the rest, so a run with mail alone
// needs no news server.
bool SendRun::post(std::string_view text, std::string& reason) {
    // Later articles get the stored reason at once instead of each waiting for another connection
    // attempt.
    if (!newsFailure_.empty()) {
        reason = newsFailure_;
        return false;
    }
    if (!client_) {
        NntpSettings settings;
        std::string failure;
        auto client = std::make_unique<NntpClient>();
        if (!connectionSettings(server_, settings, failure) ||
            !client->connect(settings, failure)) {
            newsFailure_ = reason = failure;
            return false;
        }
        // Stored only after connecting, so a client that is set has a connection behind it.
        client_ = std::move(client);
    }
    PostResult result = postArticle(*client_, text);
    reason = result.reason;
    // Only Failed gives up the connection. With any other status that is not Accepted, this
    // article stays queued and the next one is still tried.
    if (result.status == PostResult::Status::Failed) {
        newsFailure_ = "the server connection failed: " + result.reason;
        client_.reset();
    }
    return result.status == PostResult::Status::Accepted;
}

} // namespace

bool runSend(const SendOptions& options, const SendReport& report, SendSummary& summary,
             std::string& error) {
    SendRun run(options, report, summary);
    return run.run(error);
}

// A dry run with one mail, no news and two earlier messages gives "would send 1 mail and 0
// articles, 2 messages sent by an earlier run". The kept and earlier parts appear only when their
// counts are not zero.
std::string sendSummaryLine(const SendSummary& summary, bool dryRun) {
    std::string line = (dryRun ? "would send " : "sent ") + plural(summary.mail, "mail", "mails") +
                       " and " + plural(summary.news, "article", "articles");
    if (summary.kept) line += ", " + std::to_string(summary.kept) + " kept for the next run";
    if (summary.earlier)
        line += ", " + plural(summary.earlier, "message", "messages") + " sent by an earlier run" +
                (dryRun ? "" : " taken out");
    return line;
}

std::string sendJournalPath(const std::string& home) {
    return home + "/kelp/send-journal";
}
