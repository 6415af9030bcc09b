// Dbm against GNU dbm on the same directory: 100,000 and 1,000,000 Message-ID keys with 4-byte
// values.
#include <benchmark/benchmark.h>
#include <gdbm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/dbm.h"

namespace {

// A directory of its own for the database files, removed with all its contents by the destructor.
class BenchDir {
  public:
    BenchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelp-dbm-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in the string itself. path_ is set only when it succeeds,
        // so the destructor removes nothing that this object did not make.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~BenchDir() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Made at the first call and destroyed at normal exit, so the templates stay on disk for every
// case that needs them.
BenchDir& benchDir() {
    static BenchDir dir;
    return dir;
}

// The keys of one set, their bytes one after another, so that what is timed is the database and
// not where the harness's heap happened to put each key.
class KeySet {
  public:
    // The sizes are summed first so that the buffer is allocated once; the views point into it and
    // would dangle if it had to grow. "<a@b>" and "<cd@b>" need 11 bytes and land at offsets 0 and
    // 5. No zero byte is stored between keys, so a key is usable only together with its length.
    explicit KeySet(const std::vector<std::string>& keys) {
        size_t total = 0;
        for (const std::string& key : keys)
            total += key.size();
        bytes_ = std::make_unique<char[]>(total);
        char* at = bytes_.get();
        for (const std::string& key : keys) {
            std::memcpy(at, key.data(), key.size());
            views_.emplace_back(at, key.size());
            at += key.size();
        }
    }
    size_t size() const { return views_.size(); }
    std::string_view operator[](size_t i) const { return views_[i]; }
    auto begin() const { return views_.begin(); }
    auto end() const { return views_.end(); }

  private:
    std::unique_ptr<char[]> bytes_; // stays put when the set is moved
    std::vector<std::string_view> views_;
};

// "<digits.letters@host>" of 20 to 60 bytes, all distinct; the salt keeps the miss set apart.
// A million keys are held to 40 bytes: the format's 32,768 pages of 2 KB, about two thirds full
// after splits, hold no more.
KeySet messageIds(int keyCount, unsigned seed, const char* salt) {
    const size_t longest = keyCount > 100000 ? 40 : 60;
    static const char* hosts[] = {"news.example.com", "mail.example.org", "host.news.invalid",
                                  "reader.example.net", "a.b"};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(seed);
    std::unordered_set<std::string> seen;
    std::vector<std::string> ids;
    while (static_cast<int>(ids.size()) < keyCount) {
        // The dot follows the salt, so a present key has a digit before its first dot and a key
        // with salt "x" has "x" there. No key can be in both sets.
        std::string local = std::to_string(random() % 100000000) + salt + ".";
        const char* host = hosts[random() % 5];
        // The remainder runs from 0 to longest - 20, so the target is 20 to 40 bytes for a million
        // keys and 20 to 60 for 100,000.
        size_t target = 20 + random() % (longest - 19);
        size_t frame = std::strlen(host) + 3; // "<", "@" and ">"
        // At least four letters are added, even when digits and host already fill the target. With
        // host "a.b" the frame is 6; a local part of "12345." and a target of 20 take eight
        // letters, as 14 + 6 = 20. The four-letter floor can pass the target but not the limit:
        // the longest host with eight digits and a salt of "x" comes to 35 bytes.
        for (int n = 0; n < 4 || local.size() + frame < target; ++n)
            local.push_back(letters[random() % 36]);
        std::string id = "<" + local + "@" + host + ">";
        // A repeated id is dropped and the loop draws again, so the result has exactly keyCount
        // keys. They stay in the order drawn, which the fixed seed repeats on each run; the set
        // serves only to find repeats.
        if (seen.insert(id).second) ids.push_back(id);
    }
    return KeySet(ids);
}

// The key sets and filled templates of each size, made once.
template <typename T, typename Make> const T& perSize(std::map<int, T>& made, int n, Make make) {
    // make is called only for a size not seen before. A std::map leaves its elements in place when
    // others are added, so a reference returned for 100,000 stays good after 1,000,000 is made.
    auto at = made.find(n);
    if (at == made.end()) at = made.emplace(n, make()).first;
    return at->second;
}

// Seed 1 and no salt. The fills and the delete cases use these same keys, so both databases hold
// the same entries.
const KeySet& presentKeys(int n) {
    static std::map<int, KeySet> made;
    return perSize(made, n, [n] { return messageIds(n, 1, ""); });
}

// Seed 2 and the salt "x": keys of the same shape that are in neither database.
const KeySet& absentKeys(int n) {
    static std::map<int, KeySet> made;
    return perSize(made, n, [n] { return messageIds(n, 2, "x"); });
}

int keyCountOf(const benchmark::State& state) {
    return static_cast<int>(state.range(0));
}

// Writes the low byte first whatever the byte order of the machine, and gives each index its own
// value. For i = 5, v is 1700000005, or 0x6553F105, and the bytes are 05 F1 53 65.
void valueFor(size_t i, unsigned char out[4]) {
    uint32_t v = 1700000000u + static_cast<uint32_t>(i);
    for (int b = 0; b < 4; ++b)
        out[b] = static_cast<unsigned char>(v >> (8 * b));
}

// datum has a plain char pointer for stored and fetched data alike. The cast only fits a key to
// that type; gdbm does not write through it. The result borrows the bytes of s.
datum datumOf(std::string_view s) {
    return datum{const_cast<char*>(s.data()), static_cast<int>(s.size())};
}

// Overwriting matters to the delete cases, which put a full database over the thinned one of the
// pass before.
void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// --- Kelp ---

bool kelpFill(const std::string& base, int n) {
    Dbm dbm;
    if (!dbm.create(base.c_str())) return false;
    const auto& keys = presentKeys(n);
    for (size_t i = 0; i < keys.size(); ++i) {
        unsigned char value[4];
        valueFor(i, value);
        if (!dbm.store(keys[i].data(), static_cast<int>(keys[i].size()), value, 4)) return false;
    }
    // The result of close counts too, so a fill that fails only at the end is still a failure.
    return dbm.close();
}

// The filled database every read-only case and the delete case start from.
const std::string& kelpTemplate(int n) {
    // A failed fill is kept as an empty string, so it is not tried again for that size and the
    // callers test for empty before they open.
    static std::map<int, std::string> made;
    return perSize(made, n, [n] {
        std::string b = benchDir().file("kelp-template-" + std::to_string(n));
        return kelpFill(b, n) ? b : std::string();
    });
}

void kelpStore(benchmark::State& state) {
    int n = keyCountOf(state);
    std::string base = benchDir().file("kelp-store");
    // Builds the keys ahead of the loop. Without this call the first pass would time their
    // generation as well.
    presentKeys(n);
    // One pass is a whole fill: creating the database, n stores and the close.
    for (auto _ : state)
        if (!kelpFill(base, n)) state.SkipWithError("store failed");
    state.SetItemsProcessed(state.iterations() * n);
}

void kelpFetch(benchmark::State& state, const KeySet& keys, bool expected) {
    int n = keyCountOf(state);
    Dbm dbm;
    // The first case to need this size fills the template here, outside the timed loop. The
    // reference cases below do the same through gdbmOpenTemplate.
    if (kelpTemplate(n).empty() || !dbm.open(kelpTemplate(n).c_str())) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        int found = 0;
        for (std::string_view key : keys) {
            const void* value;
            int length;
            found += dbm.fetch(key.data(), static_cast<int>(key.size()), &value, &length);
            benchmark::DoNotOptimize(value);
        }
        // Each pass checks itself: all n keys must be found for the hit case and none for the miss
        // case. The sum relies on fetch giving 1 for a key found and 0 for one that is not.
        if (found != (expected ? n : 0)) state.SkipWithError("wrong fetch result");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void kelpFetchHit(benchmark::State& state) {
    kelpFetch(state, presentKeys(keyCountOf(state)), true);
}

void kelpFetchMiss(benchmark::State& state) {
    kelpFetch(state, absentKeys(keyCountOf(state)), false);
}

void kelpDelete(benchmark::State& state) {
    int n = keyCountOf(state);
    std::string base = benchDir().file("kelp-delete");
    const auto& keys = presentKeys(n);
    if (kelpTemplate(n).empty()) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        // Deleting changes the database, so each pass works on a new copy, made and opened with
        // the clock stopped.
        state.PauseTiming();
        // A Kelp database is two files, and both must come from the same template.
        copyFile(kelpTemplate(n) + ".dir", base + ".dir");
        copyFile(kelpTemplate(n) + ".pag", base + ".pag");
        Dbm dbm;
        bool ok = dbm.open(base.c_str());
        state.ResumeTiming();
        // Every second key goes: for 100,000 keys the indexes 0, 2 and so on to 99,998, which is
        // 50,000 removals and the n / 2 reported below. A failed removal ends the loop.
        for (size_t i = 0; ok && i < keys.size(); i += 2)
            ok = dbm.remove(keys[i].data(), static_cast<int>(keys[i].size()));
        // close stands first in the condition so that it is called even after a failed removal. It
        // is timed, as is gdbm_close in the peer case.
        if (!dbm.close() || !ok) state.SkipWithError("delete failed");
    }
    state.SetItemsProcessed(state.iterations() * n / 2);
}

void kelpIterate(benchmark::State& state) {
    int n = keyCountOf(state);
    Dbm dbm;
    if (kelpTemplate(n).empty() || !dbm.open(kelpTemplate(n).c_str())) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        int count = 0;
        size_t bytes = 0;
        for (Dbm::Iterator it(dbm); !it.atEnd(); it.next()) {
            ++count;
            bytes += static_cast<size_t>(it.keyLength() + it.valueLength());
            benchmark::DoNotOptimize(it.value());
        }
        benchmark::DoNotOptimize(bytes);
        // The keys are distinct, so a full walk meets exactly n entries; fewer or more means the
        // walk skipped or repeated some.
        if (count != n) state.SkipWithError("wrong entry count");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// --- GNU dbm, with no sync per operation ---

bool gdbmFill(const std::string& path, int n) {
    // GDBM_NEWDB starts from an empty database even if the file exists, and GDBM_NOLOCK leaves out
    // file locking.
    GDBM_FILE db = gdbm_open(path.c_str(), 0, GDBM_NEWDB | GDBM_NOLOCK, 0600, nullptr);
    if (!db) return false;
    const auto& keys = presentKeys(n);
    bool ok = true;
    for (size_t i = 0; ok && i < keys.size(); ++i) {
        unsigned char value[4];
        valueFor(i, value);
        datum content{reinterpret_cast<char*>(value), 4};
        ok = gdbm_store(db, datumOf(keys[i]), content, GDBM_REPLACE) == 0;
    }
    // gdbm_close comes before ok in the expression, so the handle is released even when a store
    // failed.
    return gdbm_close(db) == 0 && ok;
}

const std::string& gdbmTemplate(int n) {
    static std::map<int, std::string> made;
    return perSize(made, n, [n] {
        std::string p = benchDir().file("gdbm-template-" + std::to_string(n) + ".db");
        return gdbmFill(p, n) ? p : std::string();
    });
}

// Null means that either the fill or the open failed. Otherwise the caller owns the handle and
// must close it.
GDBM_FILE gdbmOpenTemplate(int n) {
    return gdbmTemplate(n).empty()
               ? nullptr
               : gdbm_open(gdbmTemplate(n).c_str(), 0, GDBM_WRITER | GDBM_NOLOCK, 0600, nullptr);
}

void gdbmStore(benchmark::State& state) {
    int n = keyCountOf(state);
    std::string path = benchDir().file("gdbm-store.db");
    presentKeys(n);
    for (auto _ : state) {
        // Each pass creates its file anew. Removing a file that is not there is no error, so the
        // first pass needs no special case.
        std::filesystem::remove(path);
        if (!gdbmFill(path, n)) state.SkipWithError("store failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void gdbmFetch(benchmark::State& state, const KeySet& keys, bool expected) {
    int n = keyCountOf(state);
    GDBM_FILE db = gdbmOpenTemplate(n);
    if (!db) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        int found = 0;
        for (std::string_view key : keys) {
            datum value = gdbm_fetch(db, datumOf(key));
            // gdbm_fetch returns a malloc'd copy that the caller must free, so the time of a hit
            // includes that allocation and its release. A null dptr means the key is absent.
            if (value.dptr) {
                ++found;
                std::free(value.dptr);
            }
        }
        if (found != (expected ? n : 0)) state.SkipWithError("wrong fetch result");
    }
    gdbm_close(db);
    state.SetItemsProcessed(state.iterations() * n);
}

void gdbmFetchHit(benchmark::State& state) {
    gdbmFetch(state, presentKeys(keyCountOf(state)), true);
}

void gdbmFetchMiss(benchmark::State& state) {
    gdbmFetch(state, absentKeys(keyCountOf(state)), false);
}

void gdbmDelete(benchmark::State& state) {
    int n = keyCountOf(state);
    std::string path = benchDir().file("gdbm-delete.db");
    const auto& keys = presentKeys(n);
    if (gdbmTemplate(n).empty()) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(gdbmTemplate(n), path);
        GDBM_FILE db = gdbm_open(path.c_str(), 0, GDBM_WRITER | GDBM_NOLOCK, 0600, nullptr);
        state.ResumeTiming();
        // After a failed open ok is false, the loop does nothing, and the test below stops at !db
        // before gdbm_close could be given a null handle.
        bool ok = db != nullptr;
        for (size_t i = 0; ok && i < keys.size(); i += 2)
            ok = gdbm_delete(db, datumOf(keys[i])) == 0;
        if (!db || gdbm_close(db) != 0 || !ok) state.SkipWithError("delete failed");
    }
    state.SetItemsProcessed(state.iterations() * n / 2);
}

// GNU dbm walks keys only; the value of each is fetched to match what the Kelp iterator gives.
void gdbmIterate(benchmark::State& state) {
    int n = keyCountOf(state);
    GDBM_FILE db = gdbmOpenTemplate(n);
    if (!db) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        int count = 0;
        size_t bytes = 0;
        datum key = gdbm_firstkey(db);
        while (key.dptr) {
            datum value = gdbm_fetch(db, key);
            ++count;
            bytes += static_cast<size_t>(key.dsize + value.dsize);
            std::free(value.dptr);
            // The next key is looked up from the current one, so the current key can be freed only
            // after this call.
            datum next = gdbm_nextkey(db, key);
            std::free(key.dptr);
            key = next;
        }
        benchmark::DoNotOptimize(bytes);
        if (count != n) state.SkipWithError("wrong entry count");
    }
    gdbm_close(db);
    state.SetItemsProcessed(state.iterations() * n);
}

void registerAll() {
    struct Case {
        const char* name;
        void (*run)(benchmark::State&);
    };
    // Each operation has its two databases side by side, so their results are printed next to each
    // other. Ten entries at two sizes make 20 benchmarks.
    const Case cases[] = {
        {"BM_DbmStore/kelp", kelpStore},         {"BM_DbmStore/gdbm", gdbmStore},
        {"BM_DbmFetchHit/kelp", kelpFetchHit},   {"BM_DbmFetchHit/gdbm", gdbmFetchHit},
        {"BM_DbmFetchMiss/kelp", kelpFetchMiss}, {"BM_DbmFetchMiss/gdbm", gdbmFetchMiss},
        {"BM_DbmDelete/kelp", kelpDelete},       {"BM_DbmDelete/gdbm", gdbmDelete},
        {"BM_DbmIterate/kelp", kelpIterate},     {"BM_DbmIterate/gdbm", gdbmIterate},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, c.run)
            ->Arg(100000)
            ->Arg(1000000)
            ->Unit(benchmark::kMillisecond);
}

// Initialising this constant makes the registrations, before the benchmark library is asked to run
// them. The comma drops the void result and leaves true.
const bool registered = (registerAll(), true);

} // namespace
