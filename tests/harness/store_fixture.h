#pragma once
#include <string>
#include <vector>

// A fresh message store (KELP) and home (HOME) for one end-to-end test, filled by running the
// real kelp-import on readable messages kept in the test tree, with a test configuration.
//
//   StoreFixture store;
//   ASSERT_TRUE(store.build(KELP_SOURCE_DIR "/tests/e2e/messages/threads")) << store.output();
//   // start kelp with store.environment() (KELP=..., HOME=..., TZ=UTC)
//
// The messages directory holds one message per file: news/ (any depth) articles filed into the
// groups of their Newsgroups header, mail/ messages for INBOX keeping their X-Status letter (N,
// new, when they have none; *.mbox files there are mailboxes). data/demo has this layout too.
// Everything lives under one private temporary directory, removed with the fixture.
class StoreFixture {
  public:
    StoreFixture();
    ~StoreFixture();
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    // Imports the messages directory (kelp-import DIR, plus extraArguments such as
    // "--now", "1000000000") into the store and INBOX. False when kelp-import failed or warned.
    bool build(const std::string& messagesDir, const std::vector<std::string>& extraArguments = {});
    // Runs kelp-import with any arguments against this store and home; true on exit status 0.
    bool runImport(const std::vector<std::string>& arguments);
    // Rewrites HOME/kelp/config: the required settings, then extraLines (lines ending in "\n").
    bool writeConfig(const std::string& extraLines = "");

    bool ok() const { return ok_; } // the directories and the configuration were made
    const std::string& root() const { return root_; }
    const std::string& kelpDir() const { return kelp_; }
    const std::string& homeDir() const { return home_; }
    // "KELP=...", "HOME=...", "TZ=UTC": the environment to start kelp with.
    std::vector<std::string> environment() const;
    // What the last kelp-import wrote (standard output and error together), and its status.
    const std::string& output() const { return output_; }
    int exitStatus() const { return status_; }

  private:
    std::string root_, kelp_, home_, output_;
    int status_ = -1;
    bool ok_ = false;
};
