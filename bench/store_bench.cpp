// Benchmarks of the news store: threading a group, counting unread articles at start-up,
// and the newsrc round trip.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/dbm.h"
#include "foundation/list.h"
#include "store/group_index.h"
#include "store/message_store.h"
#include "store/read_articles.h"
#include "store/thread_list.h"
#include "store/usrgroup.h"
#include "store/zeroed_table.h"

namespace {

void le32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelp-bench-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made ? made : "/tmp";
}

// Removed at exit with everything in it.
struct BenchDir {
    std::string path = makeTempDir();
    ~BenchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

BenchDir& benchDir() {
    static BenchDir dir;
    return dir;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Writes index entries as the importer does: each distinct text in the new form once, then
// by its table index.
class IndexWriter {
  public:
    IndexWriter(uint32_t low, uint32_t high) {
        le32(bytes, low);
        le32(bytes, high);
    }
    void entry(uint32_t number, int32_t expiry, bool crossPosted, const std::string& subject,
               const std::string& author, const std::string& id, const std::string& references) {
        le32(bytes, number);
        le32(bytes, number * 1500u);
        le32(bytes, uint32_t(expiry));
        bytes += char(crossPosted ? 1 : 0);
        text(subjects_, subject);
        text(authors_, author);
        bytes += id + "\n" + references + "\n";
    }
    std::string bytes;

  private:
    void text(std::unordered_map<std::string, size_t>& table, const std::string& value) {
        auto found = table.find(value);
        if (found != table.end()) {
            bytes += std::to_string(found->second) + "\n";
        } else {
            table.emplace(value, table.size());
            bytes += " " + value + "\n";
        }
    }
    std::unordered_map<std::string, size_t> subjects_, authors_;
};

const char* const topicWords[] = {"printer", "driver",  "kernel", "modem",  "compiler", "error",
                                  "help",    "network", "screen", "memory", "disk",     "sound",
                                  "mouse",   "install", "update", "crash",  "question", "config"};

std::string topic(std::mt19937& random) {
    std::string subject;
    int words = 2 + int(random() % 4);
    for (int w = 0; w < words; ++w) {
        if (w) subject += ' ';
        subject += topicWords[random() % 18];
    }
    return subject + " " + std::to_string(random() % 1000);
}

// The same subject as a reader's client might write it: other case, other punctuation.
std::string variant(const std::string& subject, std::mt19937& random) {
    std::string changed = subject;
    switch (random() % 3) {
    case 0:
        changed[0] = char(std::toupper(static_cast<unsigned char>(changed[0])));
        break;
    case 1:
        changed += "!";
        break;
    default:
        for (char& c : changed)
            if (c == ' ') {
                c = ',';
                break;
            }
    }
    return changed;
}

struct Article {
    std::string id;
    std::string references;
    std::string subject;
};

// A group of realistic threads: a third of the articles start one, replies quote their
// parent's References plus the parent, some change or vary the subject, a few refer to
// expired parents, and some articles are cross-posted.
std::vector<Article> generateGroup(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Article> articles;
    articles.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Article a;
        a.id = std::to_string(seed) + "." + std::to_string(i) + "." +
               std::to_string(random() % 100000) + "@news.example.org";
        if (articles.empty() || random() % 3 == 0) {
            a.subject = topic(random);
        } else {
            // Parents are mostly recent, as replies follow their articles in time.
            size_t back = 1 + random() % std::min<size_t>(articles.size(), 300);
            const Article& parent = articles[articles.size() - back];
            std::string chain = parent.references.empty() ? "" : parent.references + " ";
            chain += parent.id;
            // Long chains keep their root and newest IDs, as newsreaders trim them.
            size_t blanks = size_t(std::count(chain.begin(), chain.end(), ' '));
            if (blanks > 8) {
                size_t root = chain.find(' ');
                size_t cut = root;
                for (size_t k = 0; k < blanks - 7; ++k)
                    cut = chain.find(' ', cut + 1);
                chain = chain.substr(0, root) + chain.substr(cut);
            }
            if (random() % 20 == 0) chain = "expired." + std::to_string(random()) + "@x " + chain;
            a.references = chain;
            unsigned roll = random() % 10;
            if (roll == 0)
                a.subject = topic(random);
            else if (roll <= 2)
                a.subject = variant(parent.subject, random);
            else
                a.subject = parent.subject;
        }
        articles.push_back(std::move(a));
    }
    return articles;
}

std::string indexBytes(const std::vector<Article>& articles, uint32_t low,
                       const std::vector<bool>* crossPosted = nullptr) {
    IndexWriter writer(low, low + uint32_t(articles.size()) - 1);
    std::mt19937 random(7);
    for (size_t i = 0; i < articles.size(); ++i) {
        const Article& a = articles[i];
        writer.entry(low + uint32_t(i), 2000000000, crossPosted && (*crossPosted)[i], a.subject,
                     "Author " + std::to_string(random() % (articles.size() / 5 + 1)), a.id,
                     a.references);
    }
    return writer.bytes;
}

// The machine is shared: the fastest repetition is the truest figure.
double fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The heap, with the memory the store maps for itself.
size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + ZeroedTable::mappedBytes();
}

struct ThreadFixture {
    Newsgroup group;
    std::string path;
};

ThreadFixture& threadFixture(int count) {
    static std::map<int, std::unique_ptr<ThreadFixture>> fixtures;
    std::unique_ptr<ThreadFixture>& fixture = fixtures[count];
    if (!fixture) {
        fixture = std::make_unique<ThreadFixture>();
        fixture->group.name = "bench.threads." + std::to_string(count);
        fixture->group.indexName = fixture->group.name;
        fixture->path = benchDir().path + "/" + fixture->group.name;
        writeFile(fixture->path, indexBytes(generateGroup(count, uint32_t(count)), 1));
    }
    return *fixture;
}

std::unique_ptr<ThreadList> threadGroup(const ThreadFixture& fixture) {
    auto list = std::make_unique<ThreadList>();
    GroupIndex index(fixture.group, fixture.path);
    list->build(index, sampledAvailableMemory);
    return list;
}

void BM_ThreadGroup(benchmark::State& state) {
    int count = int(state.range(0));
    ThreadFixture& fixture = threadFixture(count);
    for (auto _ : state) {
        std::unique_ptr<ThreadList> list = threadGroup(fixture);
        benchmark::DoNotOptimize(list->first());
        state.PauseTiming();
        if (list->entryCount() != count) state.SkipWithError("not every entry was threaded");
        list.reset();
        state.ResumeTiming();
    }
    // The heap the thread list holds once built, measured apart from the timed runs.
    size_t before = heapInUse();
    std::unique_ptr<ThreadList> list = threadGroup(fixture);
    size_t held = heapInUse() - before;
    list.reset();

    state.SetItemsProcessed(state.iterations() * count);
    state.counters["bytes_per_article"] = double(held) / count;
    state.counters["ns_per_article"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThreadGroup)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// 200 groups of 5,000 articles; a fifth of the articles cross-posted; the older 60% of each
// group read by the newsrc; readArticles holds 50,000 Message-IDs, among them a third of the
// cross-posted articles.
struct StartupFixture {
    static constexpr int groups = 200;
    static constexpr int perGroup = 5000;
    MessageStore store;
    std::vector<std::string> paths;
    Dbm readArticles;
    std::vector<std::unique_ptr<UserGroup>> userGroups;

    StartupFixture() {
        std::string root = benchDir().path + "/startup";
        store.root = root;
        store.indexDir = root + "/index";
        std::filesystem::create_directories(store.indexDir);
        readArticles.create((root + "/readart").c_str());
        std::mt19937 random(99);
        int stored = 0;
        for (int g = 0; g < groups; ++g) {
            Newsgroup* group = new Newsgroup;
            group->name = "bench.group." + std::to_string(g);
            group->indexName = group->name;
            store.newsgroups.append(group);
            std::vector<Article> articles = generateGroup(perGroup, uint32_t(1000 + g));
            std::vector<bool> crossPosted(perGroup);
            for (int i = 0; i < perGroup; ++i) {
                crossPosted[i] = random() % 5 == 0;
                if (crossPosted[i] && random() % 3 == 0 && stored < 50000) {
                    unsigned char value[4];
                    encodeExpiry(2000000000, value);
                    readArticles.store(articles[i].id.data(), int(articles[i].id.size()), value, 4);
                    ++stored;
                }
            }
            paths.push_back(store.indexPath(*group));
            writeFile(paths.back(), indexBytes(articles, 1, &crossPosted));
        }
        for (; stored < 50000; ++stored) {
            std::string id = "elsewhere." + std::to_string(stored) + "@news.example.org";
            unsigned char value[4];
            encodeExpiry(2000000000, value);
            readArticles.store(id.data(), int(id.size()), value, 4);
        }
        for (NewsgroupList::Iterator it(store.newsgroups); !it.atEnd(); it.advance())
            userGroups.push_back(UserGroup::create(*it.current(), store));
    }
};

StartupFixture& startupFixture() {
    static StartupFixture fixture;
    return fixture;
}

void BM_CountUnread(benchmark::State& state) {
    StartupFixture& fixture = startupFixture();
    int64_t unread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& group : fixture.userGroups) {
            for (uint32_t n = group->minArticleNum(); n <= group->maxArticleNum(); ++n)
                group->setBit(n, false);
            group->setBits(1, StartupFixture::perGroup * 6 / 10);
        }
        state.ResumeTiming();

        ReadArticleSnapshot snapshot(fixture.readArticles);
        unread = 0;
        for (auto& group : fixture.userGroups)
            unread += group->countUnread(fixture.store, fixture.readArticles, &snapshot);
        benchmark::DoNotOptimize(unread);
    }
    state.counters["unread"] = double(unread);
    state.SetItemsProcessed(state.iterations() * StartupFixture::groups * StartupFixture::perGroup);
}
BENCHMARK(BM_CountUnread)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_ReadIndexBytes(benchmark::State& state) {
    StartupFixture& fixture = startupFixture();
    std::vector<char> buffer;
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const std::string& path : fixture.paths) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (!file) continue;
            std::fseek(file, 0, SEEK_END);
            buffer.resize(size_t(std::ftell(file)));
            std::rewind(file);
            total += std::fread(buffer.data(), 1, buffer.size(), file);
            std::fclose(file);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_ReadIndexBytes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// A newsrc of `groups` groups of 20,000 numbers each, read in runs of random lengths.
struct NewsrcFixture {
    MessageStore store;
    std::string newsrc;

    explicit NewsrcFixture(int groups) {
        std::string root = benchDir().path + "/newsrc" + std::to_string(groups);
        store.root = root;
        store.indexDir = root + "/index";
        std::filesystem::create_directories(store.indexDir);
        newsrc = root + "/newsrc";
        std::mt19937 random{uint32_t(groups)};
        std::string text;
        for (int g = 0; g < groups; ++g) {
            Newsgroup* group = new Newsgroup;
            group->name = "bench.newsrc.group" + std::to_string(g);
            group->indexName = group->name;
            store.newsgroups.append(group);
            std::string header;
            le32(header, 1);
            le32(header, 20000);
            writeFile(store.indexPath(*group), header);
            text += group->name + (random() % 4 ? ":" : "!");
            uint32_t n = 1;
            char separator = ' ';
            while (n < 20000) {
                uint32_t run = 1 + random() % 40;
                text += separator + std::to_string(n);
                if (run > 1) text += "-" + std::to_string(std::min(20000u, n + run - 1));
                separator = ',';
                n += run + 1 + random() % 20;
            }
            text += "\n";
        }
        writeFile(newsrc, text);
    }
};

void newsrcRoundTrip(benchmark::State& state, int groups) {
    static std::map<int, std::unique_ptr<NewsrcFixture>> fixtures;
    std::unique_ptr<NewsrcFixture>& fixture = fixtures[groups];
    if (!fixture) fixture = std::make_unique<NewsrcFixture>(groups);
    struct stat status;
    stat(fixture->newsrc.c_str(), &status);
    for (auto _ : state) {
        List list;
        loadNewsrc(list, fixture->newsrc, fixture->store.newsgroups, fixture->store);
        if (!saveNewsrc(list, fixture->newsrc)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(status.st_size));
}

void BM_NewsrcRoundTrip(benchmark::State& state) {
    newsrcRoundTrip(state, 1000);
}
BENCHMARK(BM_NewsrcRoundTrip)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The same at other sizes, to show the cost grows with the file.
void BM_NewsrcRoundTripScaled(benchmark::State& state) {
    newsrcRoundTrip(state, int(state.range(0)));
}
BENCHMARK(BM_NewsrcRoundTripScaled)
    ->Arg(250)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

} // namespace
