#include "import/importer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "import/file_io.h"
#include "import/mailbox.h"
#include "import/maildir.h"
#include "import/mbox_reader.h"
#include "import/message_split.h"
#include "import/soup_packet.h"
#include "import/stop_request.h"

namespace {

// One file of messages and where they go.
struct Job {
    std::string path;
    MessageFormat format;
    bool mail = false;
    bool keepStatus = false;
    std::string areaGroup; // the group of a SOUP news area
    char status = 'N';     // the letter mail gets
    bool maildir = false;  // a Maildir file: it may vanish, and it may be removed once filed
};

// Whether text holds a carriage return or a NUL byte.
bool hasReturnOrNul(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
    for (; end - p >= 64; p += 64) {
        __m128i found = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            found = _mm_or_si128(
                found, _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, zero)));
        }
        if (_mm_movemask_epi8(found)) return true;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\0') return true;
    return false;
}

// Regular files under dir in name order, hidden names and symbolic links left out.
void listFiles(const std::string& dir, std::vector<std::string>& out) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return;
    std::vector<std::string> names;
    while (dirent* item = ::readdir(handle))
        if (item->d_name[0] != '.') names.emplace_back(item->d_name);
    ::closedir(handle);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listFiles(path, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(path);
    }
}

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

class Progress {
  public:
    Progress(bool enabled, ImportLog& log) : enabled_(enabled && ::isatty(2)), log_(log) {}
    ~Progress() { finish(); }
    bool enabled() const { return enabled_; }
    void setTotal(size_t total) { total_ = total; }
    void step() {
        ++done_;
        if (!enabled_ || (done_ & 63) != 0) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        double seconds = std::chrono::duration<double>(now - start_).count();
        double rate = seconds > 0 ? double(done_) / seconds : 0.0;
        if (total_)
            std::fprintf(stderr, "\r\033[Kkelp-import: %zu of %zu messages, %.0f/s", done_, total_,
                         rate);
        else
            std::fprintf(stderr, "\r\033[Kkelp-import: %zu messages, %.0f/s", done_, rate);
        shown_ = true;
        log_.setProgressShown(true);
    }
    void finish() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
        log_.setProgressShown(false);
    }

  private:
    bool enabled_;
    ImportLog& log_;
    size_t done_ = 0, total_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

class Run {
  public:
    Run(const ImportOptions& options, ImportLog& log, ImportSummary& summary)
        : options_(options), log_(log), summary_(summary) {}

    bool execute(std::string& error) {
        for (const ImportOptions::Source& source : options_.sources)
            if (!collect(source, error)) return false;
        bool news = options_.expire, mail = false;
        for (const Job& job : jobs_)
            (job.mail ? mail : news) = true;
        int64_t now = options_.now >= 0 ? options_.now : int64_t(std::time(nullptr));
        std::unique_ptr<NewsStore> store;
        if (news) {
            if (options_.store.empty()) {
                error = "Must set environment variable KELP";
                return false;
            }
            store = std::make_unique<NewsStore>(options_.store, options_.defaults, now, log_);
            if (!store->open(error)) return false;
        }
        std::unique_ptr<Mailbox> inbox;
        if (mail) {
            if (options_.home.empty()) {
                error = "Must set environment variable HOME";
                return false;
            }
            std::string mailDir = options_.home + "/mail";
            if (!makeDirectories(mailDir, 0700)) {
                error = "cannot create " + mailDir + ": " + std::strerror(errno);
                return false;
            }
            inbox = std::make_unique<Mailbox>(mailDir + "/INBOX", log_);
            if (!inbox->open(error)) return false;
        }
        Progress progress(options_.progress, log_);
        std::vector<RawMessage> messages;
        ImportLog quiet(false);
        if (progress.enabled()) {
            // A mailbox is read only once, as it is filed: its messages are not counted ahead.
            size_t total = 0;
            ReadBuffer buffer;
            for (Job& job : jobs_) {
                std::string_view data;
                std::string ignored;
                if (job.format == MessageFormat::Mbox) {
                    total = 0;
                    break;
                }
                if (!readWholeFile(job.path, true, buffer, data, ignored)) continue;
                messages.clear();
                splitMessages(data, job.format, job.path, quiet, messages);
                total += messages.size();
            }
            progress.setTotal(total);
        }
        ReadBuffer buffer;
        std::string scratch, reason;
        MessageHeader header;
        auto fileAll = [&](const Job& job) {
            for (const RawMessage& raw : messages) {
                if (importStopSignal()) {
                    error = "stopped by a signal; nothing of this run was kept";
                    return false;
                }
                progress.step();
                if (!fileMessage(job, raw, store.get(), inbox.get(), header, scratch, reason)) {
                    error = job.mail ? inbox->failure() : store->failure();
                    return false;
                }
            }
            return true;
        };
        for (const Job& job : jobs_) {
            if (job.format == MessageFormat::Mbox) {
                MboxReader reader;
                if (!reader.open(job.path, error)) return false;
                while (reader.next(messages, log_, error))
                    if (!fileAll(job)) return false;
                if (!error.empty()) return false;
                continue;
            }
            std::string_view data;
            if (!readWholeFile(job.path, true, buffer, data, error)) {
                // A mail reader or fetcher moved it on meanwhile.
                if (!job.maildir || ::access(job.path.c_str(), F_OK) == 0) return false;
                log_.warn(job.path, "gone before it could be read, skipped");
                error.clear();
                continue;
            }
            messages.clear();
            splitMessages(data, job.format, job.path, log_, messages);
            if (!fileAll(job)) return false;
        }
        progress.finish();
        if (store && !store->commit(error)) return false;
        if (inbox && !inbox->commit(error)) return false;
        removeFiled();
        if (store) summary_.groups = store->groupsFiled();
        if (options_.expire) {
            summary_.expired = true;
            if (!store->expire(summary_.expiredArticles, summary_.deletedFiles, error))
                return false;
        }
        return true;
    }

  private:
    // Files one message of a job; false when the store failed to write and the run must stop.
    bool fileMessage(const Job& job, const RawMessage& raw, NewsStore* store, Mailbox* inbox,
                     MessageHeader& header, std::string& scratch, std::string& reason) {
        // Most texts need no cleaning and have no NUL byte: one pass finds that.
        bool plain = job.format != MessageFormat::Mbox && job.format != MessageFormat::Binary &&
                     !hasReturnOrNul(raw.text);
        std::string_view text = plain ? raw.text : cleanMessageText(raw.text, job.format, scratch);
        if (!scanMessageHeader(text, header, reason)) {
            log_.warnRecord(job.path, raw.record, reason);
            ++summary_.skipped;
            return true;
        }
        if (!plain && job.format != MessageFormat::Binary &&
            std::memchr(text.data() + header.bodyStart, '\0', text.size() - header.bodyStart))
            log_.warnRecord(job.path, raw.record, "NUL bytes in the body kept");
        if (job.mail) {
            switch (inbox->add(text, header, job.status, job.keepStatus)) {
            case Mailbox::Result::Added:
                ++summary_.mail;
                noteFiled(job);
                return true;
            case Mailbox::Result::Duplicate:
                ++summary_.duplicates;
                noteFiled(job);
                return true;
            case Mailbox::Result::Failed:
                return false;
            }
        }
        switch (store->file(text, header, job.areaGroup, job.path, raw.record)) {
        case NewsStore::Result::Filed:
            ++summary_.articles;
            break;
        case NewsStore::Result::Duplicate:
            ++summary_.duplicates;
            break;
        case NewsStore::Result::TooLarge:
            ++summary_.newsFileFull;
            break;
        case NewsStore::Result::Failed:
            if (!store->failure().empty()) return false;
            ++summary_.skipped;
            break;
        }
        return true;
    }

    // A Maildir message INBOX holds (now or from an earlier run) may go once INBOX is on disk.
    void noteFiled(const Job& job) {
        if (job.maildir && options_.removeFromMaildir) filed_.push_back(job.path);
    }
    void removeFiled() {
        for (const std::string& path : filed_) {
            if (::unlink(path.c_str()) == 0)
                ++summary_.removed;
            else if (errno != ENOENT)
                log_.warn(path, std::string("cannot remove: ") + std::strerror(errno));
        }
        filed_.clear();
    }

    bool collectMaildir(const std::string& dir, std::string& error) {
        std::vector<MaildirMessage> messages;
        if (!listMaildir(dir, log_, messages, error)) return false;
        for (const MaildirMessage& message : messages) {
            addJob(message.path, MessageFormat::Single, true, false);
            jobs_.back().status = message.status;
            jobs_.back().maildir = true;
        }
        return true;
    }

    void addJob(const std::string& path, MessageFormat format, bool mail, bool keepStatus,
                std::string areaGroup = {}) {
        Job job;
        job.path = path;
        job.format = format;
        job.mail = mail;
        job.keepStatus = keepStatus;
        job.areaGroup = std::move(areaGroup);
        jobs_.push_back(std::move(job));
    }

    bool collectSingles(const std::string& path, bool mail, bool keepStatus, std::string& error) {
        if (isDirectory(path)) {
            std::vector<std::string> files;
            listFiles(path, files);
            for (const std::string& file : files) {
                if (mail && endsWith(file, ".mbox"))
                    addJob(file, MessageFormat::Mbox, true, keepStatus);
                else
                    addJob(file, MessageFormat::Single, mail, keepStatus);
            }
            return true;
        }
        if (!isRegularFile(path)) {
            error =
                path + ": " +
                (::access(path.c_str(), F_OK) == 0 ? "not a regular file" : std::strerror(ENOENT));
            return false;
        }
        addJob(path, MessageFormat::Single, mail, keepStatus);
        return true;
    }

    bool collectPacket(const std::string& dir, std::string& error) {
        std::vector<PacketArea> areas;
        if (!readPacketAreas(dir, log_, areas, error)) return false;
        for (PacketArea& area : areas) {
            std::string group;
            if (!area.mail) {
                if (isValidGroupName(area.name))
                    group = area.name;
                else
                    log_.warn(area.file, "area name \"" + area.name.substr(0, 80) +
                                             "\" cannot be a group name; articles are filed by "
                                             "their Newsgroups header");
            }
            addJob(area.file, area.format, area.mail, options_.keepStatus, group);
        }
        return true;
    }

    bool collect(const ImportOptions::Source& source, std::string& error) {
        const std::string& path = source.path;
        switch (source.kind) {
        case ImportOptions::SourceKind::Mbox:
            if (!isRegularFile(path)) {
                error = path + ": not a mailbox file";
                return false;
            }
            addJob(path, MessageFormat::Mbox, true, options_.keepStatus);
            return true;
        case ImportOptions::SourceKind::Mail:
            return collectSingles(path, true, options_.keepStatus, error);
        case ImportOptions::SourceKind::News:
            return collectSingles(path, false, false, error);
        case ImportOptions::SourceKind::Maildir:
            return collectMaildir(path, error);
        case ImportOptions::SourceKind::Packet:
            break;
        }
        if (isDirectory(path)) {
            struct stat st;
            bool packet = false;
            DIR* handle = ::opendir(path.c_str());
            if (handle) {
                while (dirent* item = ::readdir(handle))
                    packet = packet || equalsAreas(item->d_name);
                ::closedir(handle);
            }
            if (packet) return collectPacket(path, error);
            // A tree of readable messages: news/ holds articles, mail/ mail for INBOX whose
            // X-Status letters are kept.
            bool news = ::stat((path + "/news").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            bool mail = ::stat((path + "/mail").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (!news && !mail) {
                error = path + ": no AREAS file: not a SOUP packet";
                return false;
            }
            if (news && !collectSingles(path + "/news", false, false, error)) return false;
            if (mail && !collectSingles(path + "/mail", true, true, error)) return false;
            return true;
        }
        if (!isRegularFile(path)) {
            error = path + ": " + std::strerror(ENOENT);
            return false;
        }
        if (!isZipFile(path)) {
            error = path + ": not a SOUP packet (neither a zip file nor a directory)";
            return false;
        }
        if (temps_.empty()) removeStaleTempDirectories();
        TempDirectory temp;
        if (!temp.create(error) || !unpackZip(path, temp.path(), log_, error)) return false;
        std::string dir = temp.path();
        temps_.push_back(std::move(temp));
        return collectPacket(dir, error);
    }

    static bool equalsAreas(const char* name) {
        const char* areas = "AREAS";
        for (; *name && *areas; ++name, ++areas)
            if ((*name >= 'a' && *name <= 'z' ? *name - 32 : *name) != *areas) return false;
        return !*name && !*areas;
    }

    const ImportOptions& options_;
    ImportLog& log_;
    ImportSummary& summary_;
    std::vector<Job> jobs_;
    std::vector<TempDirectory> temps_;
    std::vector<std::string> filed_; // Maildir files to remove after the commit
};

} // namespace

bool runImport(const ImportOptions& options, ImportLog& log, ImportSummary& summary,
               std::string& error) {
    summary = ImportSummary();
    // Running out of memory stops the run like any failure: the store it opened cuts back what
    // it had written but not committed as it goes.
    try {
        Run run(options, log, summary);
        return run.execute(error);
    } catch (const std::bad_alloc&) {
        error = "out of memory; the messages not yet committed were not imported";
        return false;
    }
}

std::string summaryLine(const ImportSummary& summary) {
    std::string line =
        "imported " + std::to_string(summary.articles) + " article" +
        (summary.articles == 1 ? "" : "s") + " into " + std::to_string(summary.groups) + " group" +
        (summary.groups == 1 ? "" : "s") + ", " + std::to_string(summary.mail) + " mail message" +
        (summary.mail == 1 ? "" : "s") + ", " + std::to_string(summary.duplicates) + " duplicate" +
        (summary.duplicates == 1 ? "" : "s") + " skipped";
    if (summary.skipped) line += ", " + std::to_string(summary.skipped) + " damaged skipped";
    if (summary.removed)
        line += ", " + std::to_string(summary.removed) + " removed from the Maildir";
    if (summary.newsFileFull)
        line += ", " + std::to_string(summary.newsFileFull) + " article" +
                (summary.newsFileFull == 1 ? "" : "s") +
                " not stored: their news file reached its 2 GB limit";
    if (summary.expired)
        line += "; expired " + std::to_string(summary.expiredArticles) + " article" +
                (summary.expiredArticles == 1 ? "" : "s") + ", deleted " +
                std::to_string(summary.deletedFiles) + " news file" +
                (summary.deletedFiles == 1 ? "" : "s");
    return line;
}
