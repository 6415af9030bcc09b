/*
 * Builds group indexes from short lists of postings, threads them and compares the threads,
 * subject groups and article numbers as text. The path runs from indexOf, which makes the index
 * bytes, through the fixture, which builds a list from them, to shape, which gives a string such
 * as [s:1,2|new:3]. A second threader on plain vectors takes the same postings and gives the same
 * notation, so the random test can compare the two strings directly. Both number the articles from
 * 1 in posting order, whatever their IDs say.
 */
#include "store/thread_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/text_util.h"
#include "store_test_support.h"

using namespace storetest;

namespace {

struct Posting {
    std::string id;
    std::string references; // blank-separated, without brackets
    std::string subject;
};

// Index bytes with every subject written in the new form at its first use, as the importer does.
std::string indexOf(const std::vector<Posting>& postings) {
    std::string bytes;
    // The index starts with the lowest and highest article number. Three postings give 1 and 3; an
    // empty list gives 1 and 0, a range without articles.
    le32(bytes, 1);
    le32(bytes, uint32_t(postings.size()));
    std::vector<std::string> subjects;
    uint32_t number = 1;
    for (const Posting& p : postings) {
        le32(bytes, number++);
        le32(bytes, 0);
        le32(bytes, 0);
        bytes += '\0';
        // Subjects are shared when their bytes are the same, so "Help printer" and "help  printer"
        // are both written out although threading treats them as equal.
        size_t i = 0;
        while (i < subjects.size() && subjects[i] != p.subject)
            ++i;
        if (i == subjects.size()) {
            subjects.push_back(p.subject);
            // The leading blank tells a spelled-out subject from a position in the list of earlier
            // ones, even if the subject is made of digits. The subjects s, t, s are written as "
            // s", " t" and "0".
            bytes += " " + p.subject + "\n";
        } else {
            bytes += std::to_string(i) + "\n";
        }
        bytes += " author\n" + p.id + "\n" + p.references + "\n";
    }
    return bytes;
}

// "[subject:1,2|other:3] [x:4]": threads, their subject groups and article numbers.
std::string shape(const ThreadList& list) {
    std::string text;
    // Follows the links as they stand and sorts nothing, so a comparison also checks the order of
    // threads, subject groups and articles.
    for (Thread* t = list.first(); t; t = t->next) {
        if (!text.empty()) text += ' ';
        text += '[';
        for (SubjectGroup* g = t->first; g; g = g->next) {
            if (g != t->first) text += '|';
            text += std::string(g->subject) + ':';
            for (ArticleHeader* a = g->first; a; a = a->next) {
                if (a != g->first) text += ',';
                text += std::to_string(a->number);
            }
        }
        text += ']';
    }
    return text;
}

// The tables as chains of 97 buckets, walked entry by entry: the plain form the fast one must
// agree with.
class ReferenceThreader {
  public:
    // Looks for the thread by the references from left to right, then by the article's own ID,
    // then by its subject, and takes the first hit. Afterwards the ID, the references and the
    // subject all map to that thread. With articles 1 and 2 in threads of their own, a third that
    // cites "1 2" joins the thread of 1 and moves the entry for 2 there, so a fourth citing 2
    // joins it as well, while article 2 itself stays where it was.
    std::string run(const std::vector<Posting>& postings) {
        std::vector<std::vector<std::pair<std::string, int>>> groupsOf; // per thread
        std::vector<std::vector<int>> members;                          // per subject group
        std::vector<std::string> groupSubjects;
        std::vector<std::vector<int>> threadGroups;
        int number = 0;
        for (const Posting& p : postings) {
            ++number;
            std::vector<std::string> refs = split(p.references);
            int thread = -1;
            for (const std::string& r : refs)
                if ((thread = findId(r)) >= 0) break;
            // An article's own ID can be known already, because an earlier posting quoted it among
            // its references. An empty ID is neither looked up nor stored, or articles without one
            // would be drawn together.
            if (thread < 0 && !p.id.empty()) thread = findId(p.id);
            if (thread < 0) thread = findSubject(p.subject);
            int group = -1;
            if (thread >= 0) {
                // The search covers the subject groups of this thread alone. A group keeps the
                // spelling of its first article, which is the one that appears in the text.
                for (int g : threadGroups[thread])
                    if (subjectsEqual(groupSubjects[g].c_str(), p.subject.c_str())) {
                        group = g;
                        break;
                    }
            } else {
                // The index is taken before the thread is added, so it names the new last element.
                thread = int(threadGroups.size());
                threadGroups.emplace_back();
            }
            if (group < 0) {
                group = int(groupSubjects.size());
                groupSubjects.push_back(p.subject);
                members.emplace_back();
                threadGroups[thread].push_back(group);
            }
            members[group].push_back(number);
            if (!p.id.empty()) insertId(p.id, thread);
            for (const std::string& r : refs)
                insertId(r, thread);
            insertSubject(p.subject, thread);
        }
        std::string text;
        for (const std::vector<int>& groups : threadGroups) {
            if (!text.empty()) text += ' ';
            text += '[';
            for (size_t i = 0; i < groups.size(); ++i) {
                if (i) text += '|';
                text += groupSubjects[groups[i]] + ':';
                for (size_t j = 0; j < members[groups[i]].size(); ++j)
                    text += (j ? "," : "") + std::to_string(members[groups[i]][j]);
            }
            text += ']';
        }
        return text;
    }

  private:
    struct Entry {
        std::string key;
        int thread;
    };
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> parts;
        std::string part;
        // The blank added at the end flushes the last part. Runs of blanks leave the part empty
        // and add nothing, so "1  2" gives "1" and "2".
        for (char c : text + " ") {
            if (c == ' ' || c == '\t') {
                if (!part.empty()) parts.push_back(part);
                part.clear();
            } else {
                part += c;
            }
        }
        return parts;
    }
    // The first two bytes form a number with the first byte lowest; a missing byte counts as 0.
    // For "12" this is 49 + 50 * 256 = 12849, which leaves 45. Equal IDs share a bucket, so the
    // choice of bucket cannot change a result here.
    static unsigned idBucket(const std::string& key) {
        unsigned char b0 = key.size() > 0 ? key[0] : 0, b1 = key.size() > 1 ? key[1] : 0;
        return (b0 | b1 << 8) % 97;
    }
    // Here the bucket does affect the result, because equal subjects can begin with different
    // bytes. The sums for "a.b" and "a b" differ by 14, as a dot is 46 and a blank 32, so neither
    // finds the other by subject. Changing this function would change which threads are expected.
    static unsigned subjectBucket(const std::string& s) {
        unsigned char b0 = s.size() > 0 ? foldCase(s[0]) : 0;
        unsigned char b1 = s.size() > 1 ? foldCase(s[1]) : 0;
        return (b0 + b1) % 97;
    }
    int findId(const std::string& key) {
        for (const Entry& e : ids_[idBucket(key)])
            if (e.key == key) return e.thread;
        return -1;
    }
    // A known ID keeps its place in the chain and gets the new thread; this is how a later article
    // takes over an earlier mapping.
    void insertId(const std::string& key, int thread) {
        auto& chain = ids_[idBucket(key)];
        for (Entry& e : chain)
            if (e.key == key) {
                e.thread = thread;
                return;
            }
        chain.insert(chain.begin(), Entry{key, thread});
    }
    int findSubject(const std::string& s) {
        for (const Entry& e : subjects_[subjectBucket(s)])
            if (subjectsEqual(e.key.c_str(), s.c_str())) return e.thread;
        return -1;
    }
    // Compares with subjectsEqual, so another spelling in the same bucket updates the existing
    // entry. The key stays as first stored, and the latest thread with that subject is the one
    // found next.
    void insertSubject(const std::string& s, int thread) {
        auto& chain = subjects_[subjectBucket(s)];
        for (Entry& e : chain)
            if (subjectsEqual(e.key.c_str(), s.c_str())) {
                e.thread = thread;
                return;
            }
        chain.insert(chain.begin(), Entry{s, thread});
    }
    std::vector<Entry> ids_[97];
    std::vector<Entry> subjects_[97];
};

class ThreadListTest : public ::testing::Test {
  protected:
    ThreadListTest() : group(makeGroup("misc.test", "mt", 7, 0)) {}
    ~ThreadListTest() override { delete group; }

    std::string thread(const std::vector<Posting>& postings) {
        writeFile(dir / "mt", indexOf(postings));
        GroupIndex index(*group, dir / "mt");
        // The tests build into the same list again and again, so each build has to replace what
        // the one before left. The index object is gone when this function returns, while one test
        // goes on reading the list.
        list.build(index);
        return shape(list);
    }

    TempDir dir;
    Newsgroup* group;
    ThreadList list;
};

// A run of blanks and punctuation counts as one separator, so "a - b" equals "a b". A separator at
// the end still counts, which is why "help printer?" differs from "help printer". Case is folded
// for ASCII letters, but the bytes E9 and C9 stay different. Both argument orders are tried.
TEST(SubjectsEqual, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Help!!  Printer", "help printer", true},
        {"help printer?", "help printer", false},
        {"a.b", "a b", true},
        {"a - b", "a b", true},
        {"HELLO", "hello", true},
        {"caf\xe9", "caf\xc9", false},
        {"caf\xe9", "caf\xe9", true},
        {"", "", true},
        {"", " ", false},
        {"a1", "a2", false},
        {"x", "xy", false},
        {"[foo]bar", "(foo)bar", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(subjectsEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(subjectsEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST_F(ThreadListTest, Table) {
    struct Case {
        const char* what;
        std::vector<Posting> postings;
        const char* shape;
    };
    // The numbers in the expected text are positions, not IDs: in the expired-parent case article
    // 1 has the ID 2. Both of its postings cite an ID 1 that has no posting; the first one enters
    // that ID in the table and the second finds the thread through it, despite its other subject.
    const Case cases[] = {
        {"a References chain with one subject",
         {{"1", "", "s"}, {"2", "1", "s"}, {"3", "1 2", "s"}},
         "[s:1,2,3]"},
        {"a subject change makes a second subject group",
         {{"1", "", "s"}, {"2", "1", "s"}, {"3", "1 2", "new"}},
         "[s:1,2|new:3]"},
        {"equal subjects without references form one thread",
         {{"1", "", "Help printer"}, {"2", "", "help  printer"}, {"3", "", "HELP, printer"}},
         "[Help printer:1,2,3]"},
        {"an unknown reference with a new subject starts a thread",
         {{"1", "", "s"}, {"2", "unknown", "t"}},
         "[s:1] [t:2]"},
        {"an expired parent: siblings meet through the common ancestor",
         {{"2", "1 gone", "s"}, {"3", "1 gone2", "other"}},
         "[s:1|other:2]"},
        {"an earlier sibling quoted the article's own Message-ID",
         {{"5", "4 3", "x"}, {"3", "", "y"}},
         "[x:1|y:2]"},
        {"a later reference to the group joins the later subject group again",
         {{"1", "", "a"}, {"2", "1", "b"}, {"3", "2", "a"}},
         "[a:1,3|b:2]"},
        {"later mappings win: a reference moves to the thread found first",
         {{"1", "", "p"}, {"2", "", "q"}, {"3", "1 2", "r"}, {"4", "2", "z"}},
         "[p:1|r:3|z:4] [q:2]"},
        {"equal subjects in different chains are not found by subject",
         {{"1", "", "a.b"}, {"2", "", "a b"}},
         "[a.b:1] [a b:2]"},
        {"an article joins a subject group that is neither the first nor the newest",
         {{"1", "", "a"}, {"2", "1", "b"}, {"3", "1", "c"}, {"4", "1", "b"}},
         "[a:1|b:2,4|c:3]"},
        {"middle subject groups are found again as the thread grows",
         {{"1", "", "a"},
          {"2", "1", "b"},
          {"3", "1", "c"},
          {"4", "1", "d"},
          {"5", "1", "c"},
          {"6", "1", "B"},
          {"7", "1", "e"},
          {"8", "1", "D"}},
         "[a:1|b:2,6|c:3,5|d:4,8|e:7]"},
        {"the latest thread with the subject wins",
         {{"1", "", "s"}, {"2", "x", "t"}, {"3", "x", "s"}, {"4", "", "s"}},
         "[s:1] [t:2|s:3,4]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thread(c.postings), c.shape) << c.what;
        EXPECT_EQ(list.entryCount(), int64_t(c.postings.size()));
    }
}

TEST_F(ThreadListTest, EmptyAndMissingIndex) {
    EXPECT_EQ(thread({}), "");
    EXPECT_EQ(list.entryCount(), 0);
    // No such file exists, and the build must give an empty list with no first thread instead of
    // failing.
    GroupIndex missing(*group, dir / "none");
    list.build(missing);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.entryCount(), 0);
}

TEST_F(ThreadListTest, ReferencesAreDroppedAndSubjectsShared) {
    thread({{"1", "", "s"}, {"2", "1", "s"}});
    SubjectGroup* g = list.first()->first;
    // The second article was written with a reference to 1, so the check on the last article shows
    // that the references are released once the list is built.
    EXPECT_FALSE(g->first->references);
    EXPECT_FALSE(g->last->references);
    EXPECT_EQ(g->subject.text(), g->last->subject.text());
}

// Takes the place of the memory query handed to the build, with an answer too low for it to go on.
uint64_t noMemory() {
    return 1000;
}

TEST_F(ThreadListTest, LowMemoryStopsWithANotice) {
    ErrorRecorder notices;
    writeFile(dir / "mt", indexOf({{"1", "", "s"}, {"2", "", "t"}, {"3", "", "u"}}));
    GroupIndex index(*group, dir / "mt");
    list.build(index, noMemory);
    // The answer is low from the start, yet the first article is still listed. Two articles are
    // left out and a single notice covers both.
    EXPECT_EQ(shape(list), "[s:1]");
    EXPECT_EQ(list.entryCount(), 1);
    EXPECT_EQ(notices.errors,
              std::vector<std::string>{"Insufficient memory -- some articles not listed"});
}

TEST_F(ThreadListTest, AgreesWithTheBucketChainsOnRandomGroups) {
    // The fixed seed gives the same groups on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(12345);
    // Some of these count as equal but begin differently, such as "a.b" and "a b". The empty word
    // and the lone "!" test subjects with no letters at all.
    const char* words[] = {"help", "Help", "printer", "a.b", "a b", "A-B", "x", "Re", "!", ""};
    for (int round = 0; round < 200; ++round) {
        std::vector<Posting> postings;
        int n = 1 + int(random() % 60);
        for (int i = 0; i < n; ++i) {
            Posting p;
            // A small pool of IDs so that references often hit and sometimes collide.
            p.id = std::to_string(random() % 80);
            int refs = int(random() % 4);
            for (int r = 0; r < refs; ++r)
                p.references += (r ? " " : "") + std::to_string(random() % 80);
            p.subject = words[random() % 10];
            if (random() % 3 == 0) p.subject += std::string(" ") + words[random() % 10];
            postings.push_back(p);
        }
        // The reference keeps its tables between calls to run, so each round needs a new one.
        ReferenceThreader reference;
        ASSERT_EQ(thread(postings), reference.run(postings)) << "round " << round;
    }
}

} // namespace
