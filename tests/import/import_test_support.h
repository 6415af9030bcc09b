/*
 * Builds import input in several on-disk formats, runs the importer on a throwaway store, and
 * reads the result back for tests to compare. The message builder's output goes into one of the
 * batch encoders, and the file writer puts the batch on disk. A run then fills a store below a
 * temporary directory, and the index and article readers open that store by its path. The readers
 * depend only on the directory layout, so they also work on a store filled by a separate process.
 */
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "import/importer.h"
#include "store/article_header.h"
#include "store/group_index.h"
#include "store/newsgroup.h"

namespace importtest {

class TempDir {
  public:
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "kelp-import-test-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so the copy taken after the call holds
        // the real directory name.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &st) == 0;
}

// A message with the given header lines (each without its newline) and body.
inline std::string message(const std::vector<std::string>& header, const std::string& body) {
    std::string text;
    for (const std::string& line : header)
        text += line + "\n";
    return text + "\n" + body;
}

// The count is in bytes and covers the message alone: "a: b\n\nhi\n" goes in after "#! rnews 9\n",
// with no separator behind it.
inline std::string rnews(const std::vector<std::string>& messages) {
    std::string batch;
    for (const std::string& m : messages)
        batch += "#! rnews " + std::to_string(m.size()) + "\n" + m;
    return batch;
}

inline std::string binaryRecords(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        // The length goes first as four bytes, highest first: 300 bytes give 00 00 01 2C.
        uint32_t n = uint32_t(m.size());
        out += char(n >> 24);
        out += char(n >> 16 & 0xFF);
        out += char(n >> 8 & 0xFF);
        out += char(n & 0xFF);
        out += m;
    }
    return out;
}

inline std::string mbox(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        out += "From someone@example.org Tue Jul  5 13:05:00 1994\n";
        std::istringstream lines(m);
        std::string line;
        while (std::getline(lines, line)) {
            // mboxrd quoting: "From " after any number of ">" gets one more.
            size_t quotes = line.find_first_not_of('>');
            // "From x" becomes ">From x" and ">>From x" becomes ">>>From x"; an empty line or one
            // of only ">" gives npos and stays as it is.
            if (quotes != std::string::npos && line.compare(quotes, 5, "From ") == 0) out += '>';
            out += line + "\n";
        }
        out += "\n";
    }
    return out;
}

// One group's index as the reader sees it.
struct ReadGroup {
    bool found = false;
    uint32_t min = 0, max = 0;
    std::vector<std::unique_ptr<ArticleHeader>> entries;
    size_t subjectCount = 0, authorCount = 0;
};

// A group missing from the active file or an index that does not open leaves found false and the
// rest at its defaults.
inline ReadGroup readGroup(const std::string& kelp, const std::string& name) {
    ReadGroup result;
    NewsgroupList groups;
    groups.load(kelp + "/active");
    const Newsgroup* group = groups.findByName(name.c_str());
    if (!group) return result;
    GroupIndex index(*group, kelp + "/index/" + group->indexName);
    if (!index.open()) return result;
    result.found = true;
    result.min = index.minArticleNum();
    result.max = index.maxArticleNum();
    while (auto entry = index.nextEntry(true))
        result.entries.push_back(std::move(entry));
    result.subjectCount = index.subjects().count();
    result.authorCount = index.authors().count();
    index.close();
    return result;
}

// The message text of a news article, read back through openMessageText.
inline std::string articleText(const std::string& kelp, const ArticleHeader& article) {
    MessageText text = openMessageText(article, newsMessagePath(kelp + "/news", article));
    if (!text) return "<not found>";
    std::string out(text.length, '\0');
    size_t got = std::fread(out.data(), 1, text.length, text.file.get());
    // A short read shrinks the text, so lost bytes show up as a difference and not as trailing
    // NULs.
    out.resize(got);
    return out;
}

// A store and home of their own, and a way to run the importer on them.
struct Store {
    // Must stay ahead of kelp and home, whose initialisers use it.
    TempDir dir;
    std::string kelp = dir / "store";
    std::string home = dir / "home";
    ImportOptions options;
    ImportLog log{false};
    ImportSummary summary;
    std::string error;

    Store() {
        options.store = kelp;
        options.home = home;
        options.progress = false;
        // A fixed time keeps results independent of the clock.
        options.now = 1'800'000'000;
        std::filesystem::create_directories(home);
    }
    // Can be called again on the same store, as tests of duplicates do; log and error start afresh
    // each time.
    bool run(std::vector<ImportOptions::Source> sources, bool expire = false) {
        options.sources = std::move(sources);
        options.expire = expire;
        log = ImportLog(false);
        error.clear();
        return runImport(options, log, summary, error);
    }
    std::string warnings() const {
        std::string all;
        for (const std::string& line : log.lines())
            all += line + "\n";
        return all;
    }
};

using Kind = ImportOptions::SourceKind;

} // namespace importtest
