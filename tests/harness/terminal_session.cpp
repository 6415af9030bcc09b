/*
 * Starts a program on a pseudo-terminal, feeds what it writes to a libvterm screen, and answers
 * questions about that screen. Output moves only inside pump, so the screen stands still until a
 * wait, or a send that cannot write at once, calls it. Input goes through send, which first
 * records the bytes received, the time and the program's count of voluntary context switches. The
 * waits compare later values with these marks, and with what /proc shows of the program, to tell
 * whether it has dealt with its input. start must succeed before keys are sent or output is
 * awaited.
 */
#include "tests/harness/terminal_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include "foundation/utf8.h"
#include "ui/glyphs.h"
#include "ui/utf8.h"

extern char** environ;

namespace harness {
namespace {
using Clock = std::chrono::steady_clock;

int millisecondsSince(Clock::time_point start) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The terminal numbers its colours red before blue; the program counts blue first.
const int pcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Default colours are tested first, since they have no palette number of their own to translate;
// the caller supplies what they stand for.
int pcColour(const VTermColor& colour, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        int index = colour.indexed.idx;
        if (index < 8) return pcColourOfAnsi[index];
        // The bright half uses the same order shifted by 8: index 9, bright red, becomes 8 + 4 =
        // 12.
        if (index < 16) return 8 + pcColourOfAnsi[index - 8];
    }
    // Palette entries from 16 up and RGB colours have no PC number here and end as the fallback
    // too.
    return fallback;
}

// libvterm keeps the pointer to this table and does not copy it, so it must outlive every screen.
// Sessions can share it because the session itself travels in the user pointer.
VTermScreenCallbacks callbacks;

// The cell whose colours a position shows: the right half of a wide character has those of
// its left half.
bool colouredCell(VTermScreen* screen, int column, int row, VTermScreenCell& cell) {
    if (vterm_screen_get_cell(screen, VTermPos{row, column}, &cell) == 0) return false;
    // libvterm marks the right half of a wide character with -1 in chars[0].
    if (cell.chars[0] == uint32_t(-1) && column > 0)
        return vterm_screen_get_cell(screen, VTermPos{row, column - 1}, &cell) != 0;
    return true;
}
} // namespace

std::string keyBytes(const std::string& key) {
    struct Named {
        const char* name;
        const char* bytes;
    };
    static const Named named[] = {
        {"Enter", "\r"},         {"Esc", "\x1b"},           {"Tab", "\t"},
        {"Shift-Tab", "\x1b[Z"}, {"Backspace", "\x7f"},     {"Space", " "},
        {"Up", "\x1b[A"},        {"Down", "\x1b[B"},        {"Right", "\x1b[C"},
        {"Left", "\x1b[D"},      {"Home", "\x1b[H"},        {"End", "\x1b[F"},
        {"PgUp", "\x1b[5~"},     {"PgDn", "\x1b[6~"},       {"Ins", "\x1b[2~"},
        {"Del", "\x1b[3~"},      {"Ctrl-End", "\x1b[1;5F"}, {"F1", "\x1bOP"},
        {"F2", "\x1bOQ"},        {"F3", "\x1bOR"},          {"F4", "\x1bOS"},
        {"Pad-Plus", "\x1bOk"},  {"Pad-Minus", "\x1bOm"},   {"Pad-Star", "\x1bOj"},
        {"Pad-Slash", "\x1bOo"},
    };
    for (const Named& n : named)
        if (key == n.name) return n.bytes;
    // Alt is sent as an Esc prefix: Alt-m becomes 0x1b followed by m.
    if (key.size() == 5 && key.compare(0, 4, "Alt-") == 0) return std::string("\x1b") + key[4];
    if (key.size() == 6 && key.compare(0, 5, "Ctrl-") == 0) {
        char c = key[5];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        // Keeping the low five bits gives the control code: Ctrl-c becomes C, 0x43, and then 0x03.
        return std::string(1, char(c & 0x1F));
    }
    // A name that matches nothing above goes out as it stands, which is how single characters are
    // sent.
    return key;
}

TerminalSession::TerminalSession() = default;

TerminalSession::~TerminalSession() {
    if (child_ > 0 && !exited_) {
        ::kill(child_, SIGKILL);
        // The blocking wait after SIGKILL collects the child, so no zombie outlives the session.
        reap(true);
    }
    if (master_ >= 0) ::close(master_);
    if (errorPipe_ >= 0) ::close(errorPipe_);
    if (vt_) vterm_free(vt_);
}

// Called by libvterm while pump feeds it bytes, so both flags are as old as the last pump.
int TerminalSession::onSetTermProp(int prop, void* value, void* user) {
    auto* self = static_cast<TerminalSession*>(user);
    auto* v = static_cast<VTermValue*>(value);
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = v->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = v->boolean;
    return 1;
}

bool TerminalSession::start(const SessionOptions& options) {
    columns_ = options.columns;
    rows_ = options.rows;
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Gives the alternate screen its own buffer, so leaving it brings the earlier contents back.
    vterm_screen_enable_altscreen(screen_, 1);
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        return onSetTermProp(prop, value, user);
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // libvterm wants a reset before the screen takes its first input.
    vterm_screen_reset(screen_, 1);

    std::vector<std::pair<std::string, std::string>> env;
    // Replaces an existing entry, so a name never occurs twice and the last setting wins:
    // inherited values first, then TERM and LANG, then the caller's.
    auto set = [&env](const std::string& name, const std::string& value) {
        for (auto& entry : env)
            if (entry.first == name) {
                entry.second = value;
                return;
            }
        env.emplace_back(name, value);
    };
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"})
        if (const char* value = std::getenv(keep)) set(keep, value);
    set("TERM", "xterm-256color");
    set("LANG", "C.UTF-8");
    for (const auto& entry : options.environment)
        set(entry.first, entry.second);
    std::vector<std::string> envStrings;
    // Empty values are dropped here and not earlier, so a caller's {"TZ", ""} first overrides the
    // inherited TZ and then removes it.
    for (const auto& entry : env)
        if (!entry.second.empty()) envStrings.push_back(entry.first + "=" + entry.second);
    // envp and argv point into envStrings and argStrings, which must not change between here and
    // execve.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // Error output gets a pipe of its own, so messages do not land on the screen that the tests
    // compare.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return false;
    struct winsize size = {};
    size.ws_row = uint16_t(rows_);
    size.ws_col = uint16_t(columns_);
    // The size is passed along so that the program finds the right dimensions the first time it
    // asks.
    pid_t pid = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(errorPipe[1], 2);
        // 126 tells a failed chdir from a failed execve, which ends with 127.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        const char message[] = "harness: cannot run the program\n";
        [[maybe_unused]] ssize_t n = ::write(2, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    // Both descriptors are made non-blocking because pump and drainError read until nothing is
    // left; a blocking read would stop there for good.
    errorPipe_ = errorPipe[0];
    ::fcntl(errorPipe_, F_SETFL, O_NONBLOCK);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    child_ = pid;
    return true;
}

void TerminalSession::drainError() {
    if (errorPipe_ < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(errorPipe_, buffer, sizeof buffer);
        // Ends on an empty pipe as well as on a closed one; what was read so far is kept in
        // errorText_.
        if (n <= 0) break;
        errorText_.append(buffer, size_t(n));
    }
}

// True only when terminal output was read. A timeout, a hang-up with nothing left and a session
// without a terminal all give false.
bool TerminalSession::pump(int timeoutMs) {
    if (master_ < 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    // Done even when the terminal is silent, since a program blocked on a full error pipe would
    // never draw again.
    drainError();
    if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return false;
    char buffer[8192];
    bool got = false;
    for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        got = true;
        bytesReceived_ += uint64_t(n);
        vterm_input_write(vt_, buffer, size_t(n));
    }
    // Answers to the program's queries go back to it.
    char reply[256];
    // The replies pass through send and so move the marks as a key does: the program must wake for
    // them as well.
    size_t replied;
    while ((replied = vterm_output_read(vt_, reply, sizeof reply)) > 0)
        send(std::string(reply, replied));
    if (!got && (p.revents & (POLLHUP | POLLERR))) {
        // The program closed its terminal; do not spin on the hang-up.
        reap(false);
        if (!exited_) ::usleep(1000 * std::min(timeoutMs, 20));
    }
    return got;
}

void TerminalSession::markSent() {
    // The marks are taken before the write. Taken after it, they could already include the
    // program's wake-up and answer, and the waits would look for a second one.
    bytesAtLastSend_ = bytesReceived_;
    lastSend_ = Clock::now();
    switchesAtLastSend_ = voluntarySwitches();
}

void TerminalSession::send(const std::string& bytes) {
    markSent();
    size_t done = 0;
    auto start = Clock::now();
    // The terminal may take only part of the bytes, so the loop goes on from done.
    while (done < bytes.size() && master_ >= 0) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        // After five seconds the rest is given up, so a program that stopped reading cannot hang
        // the test.
        if (millisecondsSince(start) > 5000) return;
        pump(5); // the program may be blocked writing to us
    }
}

void TerminalSession::press(const std::string& key) {
    std::string bytes = keyBytes(key);
    send(bytes);
    // Compares the bytes, not the name, so a raw "\x1b" waits as well. send and type do not wait.
    if (bytes == "\x1b") waitUntilEscTaken();
}

// A lone Esc becomes a key only when no byte follows it within the escape delay, so the next key
// may go only once the program has taken it: when it waits for a key with no deadline, has
// slept since the Esc was sent and left nothing unread on its terminal, or when it has ended. A
// fixed pause would be lost by a program that a loaded machine keeps from reading in time.
// Waiting alone is not enough: a program that already waited when the Esc was written still
// does, with nothing unread, until the terminal has handed the byte on to it.
void TerminalSession::waitUntilEscTaken() {
    auto start = Clock::now();
    while (millisecondsSince(start) < escTakenLimitMs) {
        pump(5);
        if (!running()) return;
        // The terminal hands written bytes on a moment later; the program's own delay is
        // shorter than this.
        if (millisecondsSince(start) < escapePauseMs) continue;
        KeyWait wait = keyWait();
        // Without a count from the moment of sending, a later count cannot show that the program
        // slept in between, so the fixed pause decides instead.
        if (switchesAtLastSend_ < 0) wait = KeyWait::unknown;
        // The wait state is unreadable, so 100 ms has to do; otherwise the loop runs until the
        // program is seen waiting or 3000 ms have passed.
        if (wait == KeyWait::unknown && millisecondsSince(start) >= blindEscapePauseMs) return;
        if (wait == KeyWait::waiting && tookKeysAndWaits()) return;
    }
}

TerminalSession::KeyWait TerminalSession::keyWait() const {
    char path[64];
    // Linux shows here the system call a process is blocked in, with its arguments in hexadecimal.
    std::snprintf(path, sizeof path, "/proc/%d/syscall", int(child_));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return KeyWait::unknown;
    char text[256];
    ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0) return KeyWait::unknown;
    text[length] = '\0';
    // "number arg1 arg2 ...", or "running" while it runs.
    long number = -1;
    unsigned long args[3] = {};
    // The word "running" matches no number, so a program in the middle of work counts as busy.
    if (std::sscanf(text, "%ld %lx %lx %lx", &number, &args[0], &args[1], &args[2]) != 4)
        return KeyWait::busy;
#ifdef SYS_poll
    // The timeout is a 32-bit int printed as a whole register, so -1 may appear as 0xffffffff; the
    // casts make it negative again. A negative timeout means no deadline.
    if (number == SYS_poll && int(unsigned(args[2])) < 0) return KeyWait::waiting;
#endif
    // ppoll takes a pointer to its timeout, and a null pointer means no deadline.
    if (number == SYS_ppoll && args[2] == 0) return KeyWait::waiting;
    return KeyWait::busy;
}

// The count is asked of the program's side of the terminal, opened by name, because that is where
// the sent bytes queue. O_NOCTTY keeps it from becoming the test's own controlling terminal.
int TerminalSession::unreadInput() const {
    const char* name = ::ptsname(master_);
    if (!name) return -1;
    int fd = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int count = -1;
    if (::ioctl(fd, FIONREAD, &count) != 0) count = -1;
    ::close(fd);
    return count;
}

void TerminalSession::press(std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        press(std::string(key));
}

void TerminalSession::type(const std::string& text) {
    send(text);
}

bool TerminalSession::waitQuiet(int quietMs, int timeoutMs) {
    auto start = Clock::now();
    // A slow program may not have answered the last key yet: give it time to start, unless it
    // has already taken the keys and waits for more.
    while (bytesReceived_ == bytesAtLastSend_ &&
           millisecondsSince(start) < std::min(timeoutMs, responseWaitMs) && running()) {
        pump(10);
        // The pause comes first because bytes just written may not yet show as unread.
        if (millisecondsSince(lastSend_) >= escapePauseMs && tookKeysAndWaits()) break;
    }
    // Silence is measured from here, so time spent waiting for the first answer does not count as
    // quiet.
    auto lastOutput = Clock::now();
    while (millisecondsSince(start) < timeoutMs) {
        // With the defaults, a program seen waiting for a key is done after 30 ms of silence, if
        // 40 ms have passed since the last send; any other needs 150 ms. Each new output starts
        // the silence again.
        if (pump(10)) {
            lastOutput = Clock::now();
        } else if (millisecondsSince(lastOutput) >= quietMs) {
            return true;
        } else if (millisecondsSince(lastOutput) >= settleMs &&
                   millisecondsSince(lastSend_) >= escapePauseMs && tookKeysAndWaits()) {
            // Its screen is final: the program draws everything before it waits for a key.
            return true;
        }
    }
    return false;
}

bool TerminalSession::tookKeysAndWaits() {
    if (!running() || keyWait() != KeyWait::waiting || unreadInput() != 0) return false;
    // It has slept since the last key was sent, so it was woken to read it.
    long switches = voluntarySwitches();
    // If the count was 12 at the send, 13 shows a sleep since then, while 12 means the program may
    // not have woken yet.
    return switches >= 0 && switches > switchesAtLastSend_;
}

// The kernel raises this count when the process gives up the processor by blocking, so a rise
// means that it slept.
long TerminalSession::voluntarySwitches() const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(child_));
    std::FILE* file = std::fopen(path, "re");
    if (!file) return -1;
    char line[256];
    long count = -1;
    // The format must match from the start of the line, so the nonvoluntary_ctxt_switches line is
    // not taken by mistake.
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) break;
    std::fclose(file);
    return count;
}

bool TerminalSession::waitForText(const std::string& wanted, int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        // Looked at before the deadline, so even a timeout of 0 checks the screen once. Rows are
        // joined by newlines, so text that runs over a row's end is not found.
        if (screenText().find(wanted) != std::string::npos) return true;
        if (millisecondsSince(start) >= timeoutMs) return false;
        pump(20);
    }
}

bool TerminalSession::waitForRowText(int row, const std::string& wanted, int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        if (rowText(row).find(wanted) != std::string::npos) return true;
        if (millisecondsSince(start) >= timeoutMs) return false;
        pump(20);
    }
}

bool TerminalSession::waitForGone(const std::string& wanted, int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        // Also true at once when the text has not appeared yet, so a test should first wait for it
        // to show.
        if (screenText().find(wanted) == std::string::npos) return true;
        if (millisecondsSince(start) >= timeoutMs) return false;
        pump(20);
    }
}

char32_t TerminalSession::glyph(int column, int row) const {
    VTermScreenCell cell;
    // Before start and outside the screen the answer is a space, as for an empty cell.
    if (!vt_ || vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell) == 0) return U' ';
    if (cell.chars[0] == uint32_t(-1)) return 0; // the right half of a wide character
    return cell.chars[0] ? char32_t(cell.chars[0]) : U' ';
}

int TerminalSession::cellWidth(int column, int row) const {
    VTermScreenCell cell;
    if (!vt_ || vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell) == 0) return 1;
    return cell.chars[0] == uint32_t(-1) ? 0 : cell.width;
}

int TerminalSession::pcByte(int column, int row) const {
    return pcByteOf(glyph(column, row));
}

int TerminalSession::foreground(int column, int row) const {
    VTermScreenCell cell;
    // 7 stands for the default colour, for colours without a PC number and for positions outside
    // the screen. With background 0 this makes untouched cells 0x07.
    return vt_ && colouredCell(screen_, column, row, cell) ? pcColour(cell.fg, 7) : 7;
}

int TerminalSession::background(int column, int row) const {
    VTermScreenCell cell;
    return vt_ && colouredCell(screen_, column, row, cell) ? pcColour(cell.bg, 0) : 0;
}

int TerminalSession::attribute(int column, int row) const {
    // White (15) on blue (1) gives 1 * 16 + 15 = 31, or 0x1F.
    return background(column, row) * 16 + foreground(column, row);
}

std::string TerminalSession::text(int row, int column, int length) const {
    std::string out;
    // length counts cells, not characters or bytes, and the range is cut at the right edge. A wide
    // character adds its text once, from its left half.
    for (int c = column; c < column + length && c < columns_; ++c) {
        VTermScreenCell cell;
        if (!vt_ || vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell) == 0) {
            out += ' ';
            continue;
        }
        if (cell.chars[0] == uint32_t(-1)) continue; // the right half of a wide character
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        // The character and the combining marks the terminal joined to it.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            appendUtf8(out, char32_t(cell.chars[i]));
    }
    return out;
}

int TerminalSession::rowOf(const std::string& text) const {
    for (int r = 0; r < rows(); ++r)
        if (rowText(r).find(text) != std::string::npos) return r;
    return -1;
}

std::string TerminalSession::rowText(int row) const {
    return text(row, 0, columns_);
}

std::string TerminalSession::screenText() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        if (r) out += '\n';
        out += rowText(r);
    }
    return out;
}

CursorState TerminalSession::cursor() const {
    CursorState state;
    // Before start this is row 0, column 0, visible.
    if (!vt_) return state;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    state.row = pos.row;
    state.column = pos.col;
    // The position is asked of libvterm, while visibility is what onSetTermProp last stored.
    state.visible = cursorVisible_;
    return state;
}

void TerminalSession::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    // The emulator changes size before the program is told, so what it redraws in answer falls on
    // a screen of the new size.
    vterm_set_size(vt_, rows, columns);
    struct winsize size = {};
    size.ws_row = uint16_t(rows);
    size.ws_col = uint16_t(columns);
    // The resize signal is an input like a key: the program must wake for it.
    markSent();
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::reap(bool block) {
    // A child can be collected only once, so later calls stop here and the stored status stays.
    if (child_ <= 0 || exited_) return;
    int status = 0;
    pid_t done = ::waitpid(child_, &status, block ? 0 : WNOHANG);
    // With WNOHANG, waitpid returns 0 while the program still runs, and nothing is recorded.
    if (done != child_) return;
    exited_ = true;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void TerminalSession::terminate() {
    // Once the child is collected its number may belong to another process, so no signal is sent
    // after that.
    if (child_ > 0 && !exited_) ::kill(child_, SIGTERM);
}

void TerminalSession::hangUp() {
    if (child_ > 0 && !exited_) ::kill(child_, SIGHUP);
}

bool TerminalSession::running() {
    // Collects an ended program first, so the answer is current and exitStatus is set as soon as
    // this returns false.
    reap(false);
    return child_ > 0 && !exited_;
}

bool TerminalSession::waitExit(int timeoutMs) {
    auto start = Clock::now();
    while (running()) {
        if (millisecondsSince(start) >= timeoutMs) {
            ::kill(child_, SIGKILL);
            // Collected before returning, so after a timeout exitStatus is normally 137, 128 plus
            // SIGKILL.
            reap(true);
            return false;
        }
        // Output is still taken while the program ends, since it could block on a full terminal
        // and never get to exit.
        pump(20);
    }
    // Take what is still buffered.
    while (pump(0)) {
    }
    // pump returns early when the terminal is gone, so the last error text is fetched separately.
    drainError();
    return true;
}

std::string TerminalSession::errorOutput() {
    drainError();
    return errorText_;
}

std::string programPath(const std::string& name) {
    return std::string(KELP_BIN_DIR) + "/" + name;
}

std::string kelpBinary() {
    return KELP_BINARY;
}

std::string sourceDir() {
    return KELP_SOURCE_DIR;
}

} // namespace harness
