#pragma once
// Runs a real program in a pseudo-terminal under a terminal emulator and reads its screen back.
//
//   harness::Sandbox sandbox;                 // fresh KELP and HOME with a valid config
//   sandbox.writeFile("store/active", "...");
//   harness::TerminalSession s;
//   harness::SessionOptions options;
//   options.program = harness::kelpBinary();
//   options.environment = sandbox.environment();
//   ASSERT_TRUE(s.start(options));
//   ASSERT_TRUE(s.waitForText("Press F1 for help"));  // never sleep: wait for text or quiet
//   s.press("Alt-m");
//   ASSERT_TRUE(s.waitQuiet());
//   EXPECT_EQ(s.text(4, 44, 17), "Press F1 for help");  // row, column from 0, length
//   EXPECT_EQ(s.attribute(0, 0), 0x07);                 // background * 16 + foreground
//   s.press("Esc");
//   ASSERT_TRUE(s.waitExit());
//   EXPECT_EQ(s.exitStatus(), 0);
//   EXPECT_EQ(sandbox.readFile("home/news/newsrc"), "...");
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace harness {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct SessionOptions {
    std::string program;
    std::vector<std::string> arguments;
    // Set on top of the defaults (PATH, TERM=xterm-256color, LANG=C.UTF-8); an empty value
    // removes the variable.
    Environment environment;
    int columns = 80;
    int rows = 25;
    std::string workingDirectory; // empty: the test's own
};

struct CursorState {
    int row = 0;
    int column = 0;
    bool visible = true;
};

class TerminalSession {
  public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool start(const SessionOptions& options);

    // Keys by name: "Enter", "Esc", "Tab", "Shift-Tab", "Backspace", "Space", "Up", "Down",
    // "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "Ctrl-End", "F1".."F4",
    // "Alt-x" for any letter, "Ctrl-x", or a single character. After an Esc it waits until the
    // program has taken it as a key of its own, so that it is not read as an Alt prefix.
    void press(const std::string& key);
    void press(std::initializer_list<const char*> keys);
    // Literal text, one key per character (UTF-8 as it stands).
    void type(const std::string& text);
    void send(const std::string& bytes);

    // The program has drawn all it will: it has taken every key sent and waits for the next
    // one (seen in /proc), or else its output has stopped for quietMs. False when timeoutMs
    // passed first. Where the program's waiting cannot be seen and nothing came since the last
    // key, it first waits up to two seconds for an answer.
    bool waitQuiet(int quietMs = 150, int timeoutMs = 10000);
    // The text (UTF-8) appears anywhere on the screen / on one row.
    bool waitForText(const std::string& text, int timeoutMs = 10000);
    bool waitForRowText(int row, const std::string& text, int timeoutMs = 10000);
    bool waitForGone(const std::string& text, int timeoutMs = 10000);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Rows and columns count from 0.
    std::string rowText(int row) const;                      // UTF-8, full width
    int rowOf(const std::string& text) const;                // the first row holding text, or -1
    std::string text(int row, int column, int length) const; // UTF-8, marks with their base
    std::string screenText() const;                          // rows joined by '\n'
    // The cell's character; 0 for the right half of a wide character, whose text() is empty.
    char32_t glyph(int column, int row) const;
    int cellWidth(int column, int row) const;  // 2 for a wide character, 0 for its right half
    int pcByte(int column, int row) const;     // -1 when no PC byte shows the glyph
    int foreground(int column, int row) const; // PC colour number 0-15
    int background(int column, int row) const;
    // background * 16 + foreground, as the program's attribute bytes.
    int attribute(int column, int row) const;
    CursorState cursor() const;
    bool alternateScreen() const { return altScreen_; }
    // Everything the program wrote to the terminal so far.
    uint64_t bytesReceived() const { return bytesReceived_; }

    void resize(int columns, int rows);

    bool running();
    // Sends SIGTERM to the program.
    void terminate();
    // Sends SIGHUP, as a closed terminal window does.
    void hangUp();
    // Waits for the program to end; false on timeout (it is then killed).
    bool waitExit(int timeoutMs = 10000);
    // The exit status, or 128 + signal when it was killed.
    int exitStatus() const { return exitStatus_; }
    // What the program wrote on its error output.
    std::string errorOutput();

  private:
    // What the program's system call shows of it: waiting for a key with no deadline, busy, or
    // nothing readable.
    enum class KeyWait { waiting, busy, unknown };
    void waitUntilEscTaken();
    KeyWait keyWait() const;
    int unreadInput() const; // bytes the program has not read from its terminal, or -1
    // Notes that input went to the program (a key, a resize) at this moment.
    void markSent();
    // The program has read every key sent and waits for the next one.
    bool tookKeysAndWaits();
    long voluntarySwitches() const; // times the program has slept, or -1
    bool pump(int timeoutMs);
    void drainError();
    void reap(bool block);
    static int onSetTermProp(int prop, void* value, void* user);

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    int errorPipe_ = -1;
    pid_t child_ = -1;
    int exitStatus_ = -1;
    bool exited_ = false;
    int columns_ = 80, rows_ = 25;
    bool altScreen_ = false;
    bool cursorVisible_ = true;
    uint64_t bytesReceived_ = 0;
    uint64_t bytesAtLastSend_ = 0;
    std::chrono::steady_clock::time_point lastSend_ = std::chrono::steady_clock::now();
    long switchesAtLastSend_ = -1;
    static constexpr int responseWaitMs = 2000;
    static constexpr int escapePauseMs = 40;
    static constexpr int settleMs = 30; // output the program wrote before it slept is here by then
    static constexpr int blindEscapePauseMs = 100; // when the system does not show the program
    static constexpr int escTakenLimitMs = 3000;
    std::string errorText_;
};

// Fresh temporary KELP and HOME directories with a minimal valid configuration; removed
// again when the object goes.
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    const std::string& root() const { return root_; }
    const std::string& kelp() const { return kelp_; }
    const std::string& home() const { return home_; }
    // KELP, HOME and the rest a run needs.
    Environment environment() const;

    // Paths relative to the sandbox root.
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    bool writeFile(const std::string& relative, const std::string& content) const;
    std::string readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Permission bits of a file, or -1.
    int mode(const std::string& relative) const;

  private:
    std::string root_, kelp_, home_;
};

// Where the test programs and binaries are.
std::string programPath(const std::string& name);
std::string kelpBinary();
std::string sourceDir();

// The bytes the xterm emulation sends for a named key (see press).
std::string keyBytes(const std::string& key);

} // namespace harness
