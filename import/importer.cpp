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
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "import/file_io.h"
#include "import/mailbox.h"
#include "import/message_split.h"
#include "import/soup_packet.h"

namespace {

// One file of messages and where they go.
struct Job {
    std::string path;
    MessageFormat format;
    bool mail = false;
    bool keepStatus = false;
    std::string areaGroup; // the group of a SOUP news area
};

constexpr size_t smallFile = 256u << 10;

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
        std::fprintf(stderr, "\r\033[Kkelp-import: %zu of %zu messages, %.0f/s", done_, total_,
                     seconds > 0 ? double(done_) / seconds : 0.0);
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

// Reads the jobs' files in order on a thread of its own, into three buffers in turn, and takes
// each apart into messages and their headers, so that this overlaps filing the messages of the
// file before and the store's writing of the one before that (which it writes from the buffer
// it was read into).
class FileReader {
  public:
    FileReader(const std::vector<Job>& jobs, NewsStore* store) : jobs_(jobs), store_(store) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread: next() reads the file itself.
        }
    }
    ~FileReader() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (store_) store_->settleTexts(); // nothing may be written from the buffers after this
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The bytes of job k's file, for k = 0, 1, 2 ...; false, with the reason, when it cannot be
    // read.
    bool next(size_t k, std::string_view& data, std::string& error) {
        Slot& slot = slots_[k % slotCount];
        if (!thread_.joinable()) {
            fill(slot, k);
            slot.busy = true;
        } else {
            std::unique_lock<std::mutex> hold(mutex_);
            changed_.wait(hold, [&] { return slot.filled && slot.job == k; });
            slot.filled = false;
            slot.busy = true;
        }
        data = slot.data;
        if (slot.ok) return true;
        error = slot.error;
        return false;
    }
    // Job k is done with: its buffer may take another file once the store has written `ticket`.
    void done(size_t k, uint64_t ticket) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Slot& slot = slots_[k % slotCount];
            slot.busy = false;
            slot.ticket = ticket;
        }
        changed_.notify_all();
    }

    // One message of a file as the reader takes it apart.
    struct Taken {
        std::string_view text; // cleaned when it had to be
        bool plain = false;    // needed no cleaning and has no NUL byte
        bool ok = false;       // its header could be read
        bool nulInBody = false;
        MessageHeader header;
        std::string reason; // why not
    };
    // The messages of job k (see next), valid until done(k).
    const std::vector<RawMessage>& messages(size_t k) const {
        return slots_[k % slotCount].messages;
    }
    const Taken& taken(size_t k, size_t i) const { return slots_[k % slotCount].taken[i]; }
    const ImportLog& warnings(size_t k) const { return slots_[k % slotCount].log; }

  private:
    static constexpr size_t slotCount = 3;
    struct Slot {
        ReadBuffer buffer;
        std::string_view data;
        std::string error;
        // The file's messages, what was found in each, and the warnings of taking it apart.
        std::vector<RawMessage> messages;
        std::vector<Taken> taken; // kept from file to file, so the headers keep their room
        std::deque<std::string> cleaned;
        ImportLog log{false};
        bool ok = false, filled = false, busy = false;
        uint64_t ticket = 0; // the store's texts from this buffer are written after it
        size_t job = SIZE_MAX;
    };

    // Reads job k into slot and takes its messages apart; called with the slot neither filled
    // nor busy.
    void fill(Slot& slot, size_t k) {
        const Job& job = jobs_[k];
        slot.ok = (!store_ || !slot.ticket || store_->waitForTexts(slot.ticket, slot.error)) &&
                  readWholeFile(job.path, true, slot.buffer, slot.data, slot.error);
        slot.ticket = 0;
        slot.job = k;
        slot.messages.clear();
        slot.cleaned.clear();
        slot.log = ImportLog(false);
        if (!slot.ok) return;
        splitMessages(slot.data, job.format, job.path, slot.log, slot.messages);
        if (slot.taken.size() < slot.messages.size()) slot.taken.resize(slot.messages.size());
        std::string scratch;
        for (size_t i = 0; i < slot.messages.size(); ++i) {
            const RawMessage& raw = slot.messages[i];
            Taken& taken = slot.taken[i];
            // Most texts need no cleaning and have no NUL byte: one pass finds that.
            taken.plain = job.format != MessageFormat::Mbox &&
                          job.format != MessageFormat::Binary && !hasReturnOrNul(raw.text);
            taken.text = raw.text;
            if (!taken.plain) {
                std::string_view text = cleanMessageText(raw.text, job.format, scratch);
                if (text.data() != raw.text.data()) text = slot.cleaned.emplace_back(text);
                taken.text = text;
            }
            taken.ok = scanMessageHeader(taken.text, taken.header, taken.reason);
            taken.nulInBody = taken.ok && !taken.plain && job.format != MessageFormat::Binary &&
                              std::memchr(taken.text.data() + taken.header.bodyStart, '\0',
                                          taken.text.size() - taken.header.bodyStart);
        }
    }

    void run() {
        for (size_t k = 0; k < jobs_.size(); ++k) {
            Slot& slot = slots_[k % slotCount];
            {
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, [&] { return stopping_ || (!slot.filled && !slot.busy); });
                if (stopping_) return;
            }
            fill(slot, k);
            {
                std::lock_guard<std::mutex> hold(mutex_);
                slot.filled = true;
            }
            changed_.notify_all();
            if (!slot.ok) return; // the run stops there
        }
    }

    const std::vector<Job>& jobs_;
    NewsStore* store_;
    Slot slots_[slotCount];
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;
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
            inbox = std::make_unique<Mailbox>(mailDir + "/INBOX");
        }
        Progress progress(options_.progress, log_);
        std::vector<RawMessage> messages;
        ImportLog quiet(false);
        if (progress.enabled()) {
            size_t total = 0;
            ReadBuffer buffer;
            for (Job& job : jobs_) {
                std::string_view data;
                std::string ignored;
                if (!readWholeFile(job.path, true, buffer, data, ignored)) continue;
                messages.clear();
                splitMessages(data, job.format, job.path, quiet, messages);
                total += messages.size();
            }
            progress.setTotal(total);
        }
        // Stopped (and its buffers gone) before the store, which may still write from them.
        FileReader reader(jobs_, store.get());
        for (size_t k = 0; k < jobs_.size(); ++k) {
            Job& job = jobs_[k];
            std::string_view data;
            if (!reader.next(k, data, error)) return false;
            log_.add(reader.warnings(k));
            const std::vector<RawMessage>& messages = reader.messages(k);
            for (size_t i = 0; i < messages.size(); ++i) {
                const RawMessage& raw = messages[i];
                const FileReader::Taken& taken = reader.taken(k, i);
                progress.step();
                if (!taken.ok) {
                    log_.warnRecord(job.path, raw.record, taken.reason);
                    ++summary_.skipped;
                    continue;
                }
                std::string_view text = taken.text;
                const MessageHeader& header = taken.header;
                if (taken.nulInBody)
                    log_.warnRecord(job.path, raw.record, "NUL bytes in the body kept");
                if (job.mail) {
                    inbox->add(text, header, 'N', job.keepStatus);
                    ++summary_.mail;
                    continue;
                }
                // Texts of a small file are copied, so that the store need not write them
                // before the next file is read; those of a large one are written from the buffer.
                bool stable = text.data() == raw.text.data() && data.size() >= smallFile;
                switch (store->file(text, header, job.areaGroup, job.path, raw.record, stable)) {
                case NewsStore::Result::Filed:
                    ++summary_.articles;
                    break;
                case NewsStore::Result::Duplicate:
                    ++summary_.duplicates;
                    break;
                case NewsStore::Result::Failed:
                    ++summary_.skipped;
                    break;
                }
            }
            uint64_t ticket = 0;
            if (store && !store->releaseTexts(ticket, error)) return false;
            reader.done(k, ticket);
        }
        progress.finish();
        if (store && !store->commit(error)) return false;
        if (inbox && !inbox->commit(error)) return false;
        if (store) summary_.groups = store->groupsFiled();
        if (options_.expire) {
            summary_.expired = true;
            if (!store->expire(summary_.expiredArticles, summary_.deletedFiles, error))
                return false;
        }
        return true;
    }

  private:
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
};

} // namespace

bool runImport(const ImportOptions& options, ImportLog& log, ImportSummary& summary,
               std::string& error) {
    summary = ImportSummary();
    Run run(options, log, summary);
    return run.execute(error);
}

std::string summaryLine(const ImportSummary& summary) {
    std::string line =
        "imported " + std::to_string(summary.articles) + " article" +
        (summary.articles == 1 ? "" : "s") + " into " + std::to_string(summary.groups) + " group" +
        (summary.groups == 1 ? "" : "s") + ", " + std::to_string(summary.mail) + " mail message" +
        (summary.mail == 1 ? "" : "s") + ", " + std::to_string(summary.duplicates) + " duplicate" +
        (summary.duplicates == 1 ? "" : "s") + " skipped";
    if (summary.skipped) line += ", " + std::to_string(summary.skipped) + " damaged skipped";
    if (summary.expired)
        line += "; expired " + std::to_string(summary.expiredArticles) + " article" +
                (summary.expiredArticles == 1 ? "" : "s") + ", deleted " +
                std::to_string(summary.deletedFiles) + " news file" +
                (summary.deletedFiles == 1 ? "" : "s");
    return line;
}
