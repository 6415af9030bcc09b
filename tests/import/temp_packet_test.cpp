// The unpacked copy of a zip packet under $TMPDIR: removed however the run ends, and left-overs
// of killed runs removed by the next one unless a run still holds them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "import_test_support.h"

using namespace importtest;

namespace {

std::vector<std::string> tempDirectories(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("kelp-import.", 0) == 0)
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct ZipRun : ::testing::Test {
    Store store;
    TempDir tmp, work;
    std::string zip = work / "packet.zip";

    void SetUp() override {
        writeFile(work / "p/AREAS", "A\tg.a\tun\n");
        writeFile(work / "p/A.MSG",
                  rnews({message({"Newsgroups: g.a", "Message-ID: <1@x>"}, "body\n")}));
        std::string command = "cd '" + work.path() + "/p' && zip -q '" + zip + "' AREAS A.MSG";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    pid_t start(const std::string& errorFile) {
        pid_t child = fork();
        if (child == 0) {
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                std::signal(signal, SIG_DFL); // as a shell starts a program
            setenv("TMPDIR", tmp.path().c_str(), 1);
            int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl(KELP_IMPORT_BINARY, KELP_IMPORT_BINARY, "--quiet", "--store", store.kelp.c_str(),
                  "--home", store.home.c_str(), zip.c_str(), (char*)nullptr);
            _exit(127);
        }
        return child;
    }
    // The child's status; one that has not ended within ten seconds is killed.
    int wait(pid_t child) {
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(child, &status, WNOHANG) == 0) {
            ADD_FAILURE() << "kelp-import did not end";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        return status;
    }
};

TEST_F(ZipRun, ASignalWhileTheRunWaitsRemovesTheUnpackedPacket) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The store's lock held here keeps the run waiting with the packet unpacked.
        std::filesystem::create_directories(store.kelp);
        int lock = open((store.kelp + "/.kelp-import.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        std::string errors = work / "stderr";
        unlink(errors.c_str());
        pid_t child = start(errors);
        for (int i = 0;
             i < 1000 && readFile(errors).find("waiting for the lock") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(tempDirectories(tmp.path()).size(), 1u) << readFile(errors);
        kill(child, signal);
        int status = wait(child);
        close(lock);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(tempDirectories(tmp.path()).empty());
        EXPECT_FALSE(exists(store.kelp + "/index/g.a"));
    }
}

TEST_F(ZipRun, LeftOversOfKilledRunsGoUnlessARunHoldsThem) {
    // One left by a killed run (its lock file free), one held by a run, one of another name.
    writeFile(tmp / "kelp-import.aaaaaa/.lock", "");
    writeFile(tmp / "kelp-import.aaaaaa/AREAS", "x");
    writeFile(tmp / "kelp-import.bbbbbb/.lock", "");
    writeFile(tmp / "kelp-imports.cccccc/x", "");
    int held = open((tmp / "kelp-import.bbbbbb/.lock").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    int status = wait(start(work / "stderr"));
    close(held);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(work / "stderr");
    EXPECT_EQ(tempDirectories(tmp.path()), (std::vector<std::string>{"kelp-import.bbbbbb"}));
    EXPECT_TRUE(exists(tmp / "kelp-imports.cccccc/x"));
    EXPECT_EQ(readGroup(store.kelp, "g.a").entries.size(), 1u);
}

} // namespace
