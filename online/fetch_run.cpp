/*
 * Runs one fetch from settings to summary: it opens the store, connects, refreshes the list of
 * groups and then works through the subscribed groups one after another. Article numbers are
 * listed first, and the articles then arrive through a callback that files them and commits in
 * batches. The store is committed before the state file is saved, so a crash between the two makes
 * the next run ask again for articles it has, rather than miss some. Store, connection, state and
 * the Message-IDs already filed live in one object for the whole run. A false result with a reason
 * in error ends the run.
 */
#include "online/fetch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_set>

#include "foundation/list.h"
#include "import/message_header.h"
#include "import/news_store.h"
#include "net/nntp_client.h"
#include "online/fetch_state.h"
#include "online/news_server_config.h"
#include "store/message_store.h"
#include "store/usrgroup.h"

namespace {

// 8388608 bytes. An article reported as larger is counted as skipped, and its number still counts
// as dealt with, so later runs do not ask for it again.
constexpr size_t articleSizeLimit = size_t(8) << 20;
// NEWGROUPS asks from a day before the last look, so that clocks that differ lose nothing.
constexpr int64_t newGroupsOverlap = 86400;

// Redraws one line on stderr and tells the log whether that line is on screen. With progress
// unwanted or stderr not a terminal, show and clear do nothing. The destructor clears, so an early
// return leaves no half line behind.
class ProgressLine {
  public:
    ProgressLine(bool wanted, ImportLog& log) : shown_(wanted && ::isatty(2)), log_(log) {}
    ~ProgressLine() { clear(); }
    void show(const std::string& group, size_t done, size_t total) {
        // Draws at 25, 50, 75 and so on, and at the last article: of 60 articles the line shows
        // 25, 50 and 60.
        if (!shown_ || (done % 25 != 0 && done != total)) return;
        // The carriage return and the erase sequence wipe the old text first, so a shorter line
        // leaves no remains of a longer one.
        std::fprintf(stderr, "\r\033[Kkelp-fetch: %s %zu/%zu", group.c_str(), done, total);
        std::fflush(stderr);
        log_.setProgressShown(true);
    }
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        log_.setProgressShown(false);
    }

  private:
    bool shown_;
    ImportLog& log_;
};

// Gives the names of the subscribed groups in the order of the loaded list. When stat fails on the
// newsrc, noNewsrc is set and the result is empty; that is no error, and the run then ends well
// without fetching articles.
std::vector<std::string> subscribedGroups(const std::string& root, const std::string& newsrc,
                                          bool& noNewsrc) {
    std::vector<std::string> names;
    struct stat info;
    noNewsrc = ::stat(newsrc.c_str(), &info) != 0;
    if (noNewsrc) return names;
    MessageStore store;
    store.root = root;
    store.indexDir = root + "/index";
    store.newsDir = root + "/news";
    // This reads the group list from disk, so it has to come after updateGroupList has committed
    // the run's new groups.
    store.newsgroups.load(root + "/active");
    List list;
    loadNewsrc(list, newsrc, store.newsgroups, store);
    std::unique_ptr<Iterator> it(list.makeIterator());
    for (; it->isValid(); it->next()) {
        // The cast is unchecked and relies on loadNewsrc putting nothing but UserGroup objects
        // into the list.
        const UserGroup& group = static_cast<const UserGroup&>(it->current());
        if (group.subscribed) names.emplace_back(group.name());
    }
    return names;
}

// Holds what one run shares between its steps. The options, log and summary are kept by reference
// and must outlive it.
class Run {
  public:
    Run(const FetchOptions& options, ImportLog& log, FetchSummary& summary)
        : options_(options), log_(log), summary_(summary), progress_(options.progress, log) {}

    bool execute(std::string& error) {
        // The steps go from cheap to costly: settings, directory and state are checked before the
        // store is opened, and the store before the server is contacted.
        if (options_.store.empty()) {
            error = "Must set environment variable KELP";
            return false;
        }
        if (options_.home.empty()) {
            error = "Must set environment variable HOME";
            return false;
        }
        NewsServerConfig settings;
        readNewsServerConfig(options_.configFiles, settings);
        NntpSettings connection;
        if (!connectionSettings(settings, connection, error)) return false;
        // The connection gets the same stop test as the article callback, so that a stop can also
        // take effect while it waits for the server.
        connection.limits.cancelled = options_.stopRequested;
        limit_ = uint64_t(settings.fetchLimit);
        // The state is filed under host and port; a server reached under another name or port
        // therefore starts afresh.
        server_ = serverKey(connection);

        std::string programDir = options_.home + "/kelp";
        // A directory that exists already is the normal case. The mode applies just to one created
        // here.
        if (::mkdir(programDir.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + programDir + ": " + std::strerror(errno);
            return false;
        }
        if (!state_.load(fetchStatePath(options_.home), error)) return false;
        int64_t now = options_.now >= 0 ? options_.now : int64_t(std::time(nullptr));
        GroupDefaults defaults;
        defaults.knownGroupsOnly = true; // the server's groups are listed before any is read
        store_ = std::make_unique<NewsStore>(options_.store, defaults, now, log_);
        if (!store_->open(error)) return false;
        if (!client_.connect(connection, error)) return false;
        // The store accepts known groups only, so the server's groups must be added before
        // articles are filed.
        if (!updateGroupList(now, error)) return false;

        std::vector<std::string> groups =
            subscribedGroups(options_.store, programDir + "/newsrc", summary_.noNewsrc);
        // A group the server refuses does not end this loop; a failure does, and leaves the
        // remaining groups to the next run.
        for (const std::string& group : groups)
            if (!fetchGroup(group, error)) return false;
        client_.quit();
        return true;
    }

    // The store is still null when execute gave up before creating it.
    size_t groupsFiled() const { return store_ ? store_->groupsFiled() : 0; }

  private:
    // Asks for the full list the first time and for newer groups afterwards. With a last look at
    // 1000000 it asks from 913600 on. Groups seen again because of the overlap are not counted, as
    // addGroup tells whether a name was new.
    bool updateGroupList(int64_t now, std::string& error) {
        int64_t since = state_.groupListTime(server_);
        auto add = [&](std::string_view name) {
            if (store_->addGroup(name)) ++summary_.newGroups;
        };
        bool listed = since == 0 ? client_.listActive(add, error)
                                 : client_.newGroups(std::max<int64_t>(since - newGroupsOverlap, 0),
                                                     add, error);
        if (!listed || !store_->commit(error)) return false;
        // The time is the one taken before the server was asked, so a group created during the
        // listing falls into the next query.
        state_.setGroupListTime(server_, now);
        return state_.save(error);
    }

    // Makes the articles filed so far part of the store, then remembers that the group is
    // done up to `number`.
    bool commit(const std::string& group, uint64_t number, std::string& error) {
        if (!store_->commit(error)) return false;
        state_.setLastArticle(server_, group, number);
        return state_.save(error);
    }

    // An empty std::function throws when called, hence the first test.
    bool stopRequested() const { return options_.stopRequested && options_.stopRequested(); }

    // Fetches what is new in one group. True lets the run go on to the next group, also when this
    // one was refused or had nothing new; false ends the run with the reason in error.
    bool fetchGroup(const std::string& group, std::string& error) {
        NntpClient::GroupRange range;
        switch (client_.selectGroup(group, range, error)) {
        case NntpClient::Status::Failed:
            return false;
        case NntpClient::Status::Refused:
            log_.warn(group, "the server has no such group");
            return true;
        case NntpClient::Status::Ok:
            break;
        }
        uint64_t last = state_.lastArticle(server_, group);
        // Article numbers normally only grow, so a remembered number above the server's highest
        // cannot belong to the present numbering.
        if (last > range.high) {
            log_.warn(group, "the server numbers the group anew; fetching its newest articles");
            last = 0;
        }
        // With a limit of 500 and a highest number of 1200, a group not fetched before starts at
        // 701; with a highest number of 300 it starts at 1. After a remembered 1100 it starts at
        // 1101, and the limit plays no part.
        uint64_t first = last ? last + 1 : range.high >= limit_ ? range.high - limit_ + 1 : 1;
        first = std::max(first, range.low);
        // Nothing to fetch. The mark still moves up to the highest number if it was lower, and the
        // file is not rewritten when they are equal.
        if (range.count == 0 || first > range.high) {
            if (last == range.high) return true;
            state_.setLastArticle(server_, group, std::max(last, range.high));
            return state_.save(error);
        }

        std::vector<uint64_t> numbers;
        if (!listArticles(first, range.high, numbers, error)) return false;
        // Nothing is dealt with yet. If the fetch stops before its first article, this value is
        // committed and the next run starts at the same first number.
        uint64_t done = first - 1;
        size_t inBatch = 0, received = 0;
        bool failed = false;
        std::string where = server_ + " " + group;
        // Called per article; returning false ends the transfer. An article that is neither too
        // large nor received, such as one no longer there, merely moves the mark on.
        auto sink = [&](const NntpClient::Article& article) {
            // Tested before the article is filed, so done still names the one before it and the
            // next run fetches this one.
            if (stopRequested()) return false;
            if (article.kind == NntpClient::Article::Kind::TooLarge) {
                log_.warnRecord(where, long(article.number), "article too large, skipped");
                ++summary_.skipped;
            } else if (article.kind == NntpClient::Article::Kind::Received) {
                fileArticle(article.text, group, where, article.number);
                if (!store_->failure().empty()) {
                    // The store dropped this run's texts: nothing may be counted as fetched.
                    error = store_->failure();
                    failed = true;
                    return false;
                }
            }
            done = article.number;
            progress_.show(group, ++received, numbers.size());
            // Counts articles handled, skipped ones and duplicates included, so the mark is saved
            // regularly even when little is filed.
            if (++inBatch >= options_.batchSize) {
                inBatch = 0;
                if (!commit(group, done, error)) {
                    failed = true;
                    return false;
                }
            }
            return true;
        };
        std::string fetchError;
        bool fetched = client_.fetchArticles(numbers, articleSizeLimit, sink, fetchError);
        progress_.clear();
        // Here the callback has set error itself, and the store or the state could not be written.
        // Committing again could record articles that were not kept.
        if (failed) return false;
        // Whatever ended the fetch, what was filed is kept and remembered.
        if (fetched && !stopRequested()) done = range.high;
        // After a complete fetch the mark is the group's highest number, which also covers
        // trailing numbers that the overview did not name. After a break it is the last article
        // handled.
        if (!commit(group, done, error)) return false;
        if (!fetched) {
            error = fetchError;
            return false;
        }
        if (stopRequested()) {
            error = "interrupted";
            return false;
        }
        return true;
    }

    // The numbers first .. last that the server has, less the articles already filed in this
    // run through another group.
    bool listArticles(uint64_t first, uint64_t last, std::vector<uint64_t>& numbers,
                      std::string& error) {
        // Drops numbers outside the range asked for, and crossposted articles whose Message-ID
        // this run has filed already. An entry without an ID is kept, since it cannot be compared.
        auto each = [&](uint64_t number, std::string_view messageId) {
            if (number < first || number > last) return;
            if (!messageId.empty() && filedIds_.count(std::string(messageId))) return;
            numbers.push_back(number);
        };
        switch (client_.overview(first, last, each, error)) {
        case NntpClient::Status::Failed:
            return false;
        case NntpClient::Status::Ok:
            // The mark assumes rising numbers: everything up to it counts as dealt with, so an
            // unsorted list could lose articles after a break.
            std::sort(numbers.begin(), numbers.end());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
            return true;
        case NntpClient::Status::Refused:
            break;
        }
        // Without an overview every number in the range is tried, and crossposts are then left for
        // the store to recognise as duplicates.
        numbers.clear();
        for (uint64_t n = first; n <= last; ++n)
            numbers.push_back(n);
        return true;
    }

    // Files one received text and adds it to exactly one of the counts for articles, duplicates or
    // skipped. A text whose header cannot be scanned is skipped with a warning and does not stop
    // the group.
    void fileArticle(const std::string& text, const std::string& group, const std::string& where,
                     uint64_t number) {
        MessageHeader header;
        std::string reason;
        if (!scanMessageHeader(text, header, reason)) {
            log_.warnRecord(where, long(number), reason);
            ++summary_.skipped;
            return;
        }
        switch (store_->file(text, header, group, where, long(number))) {
        case NewsStore::Result::Filed:
            ++summary_.articles;
            // Remembered so that listArticles can leave the article out of the groups that follow.
            if (!header.messageId.empty()) filedIds_.insert(header.messageId);
            break;
        case NewsStore::Result::Duplicate:
            ++summary_.duplicates;
            break;
        case NewsStore::Result::TooLarge: // the store has warned
        case NewsStore::Result::Failed:
            ++summary_.skipped;
            break;
        }
    }

    const FetchOptions& options_;
    ImportLog& log_;
    FetchSummary& summary_;
    ProgressLine progress_;
    FetchState state_;
    std::unique_ptr<NewsStore> store_;
    NntpClient client_;
    std::string server_;
    uint64_t limit_ = 500;
    std::unordered_set<std::string> filedIds_; // Message-IDs as the header gives them
};

} // namespace

std::string fetchStatePath(const std::string& home) {
    return home + "/kelp/fetch-state";
}

// The group count is taken after execute whatever its result, so the summary of a broken run is
// complete as well.
bool runFetch(const FetchOptions& options, ImportLog& log, FetchSummary& summary,
              std::string& error) {
    Run run(options, log, summary);
    bool done = run.execute(error);
    summary.groups = run.groupsFiled();
    return done;
}

namespace {

std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// Articles and groups are named even at zero, the other counts only when they are not. One article
// in two groups with three duplicates gives "fetched 1 article in 2 groups, 3 duplicates".
std::string fetchSummaryLine(const FetchSummary& summary) {
    std::string line = "fetched " + count(summary.articles, "article", "articles") + " in " +
                       count(summary.groups, "group", "groups");
    if (summary.duplicates) line += ", " + count(summary.duplicates, "duplicate", "duplicates");
    if (summary.skipped) line += ", " + std::to_string(summary.skipped) + " skipped";
    if (summary.newGroups) line += ", " + count(summary.newGroups, "new group", "new groups");
    if (summary.noNewsrc) line += "; no newsrc yet: subscribe to groups in kelp";
    return line;
}
