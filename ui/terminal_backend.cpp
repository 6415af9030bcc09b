/*
 * Runs the real terminal: open saves its mode, installs the signal handlers and enters raw mode,
 * and close undoes this. present turns a grid into bytes and writes them; waitKey feeds input to
 * the decoder until a key comes out. The resize, continue and hang-up handlers set flags and write
 * to wakePipe, which ends the poll in readInput so that normal code can act on the flags.
 * terminalActive tells the handlers whether the terminal is currently in the program's mode. This
 * state belongs to the process, not the object, so only one backend may be open at a time.
 */
#include "ui/terminal_backend.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ui/keys.h"

namespace {
// Shared with the signal handlers, so plain data only.
const char enterSequence[] = "\x1b[?1049h\x1b=\x1b[H\x1b[2J";
// Also resets attributes, ends a synchronized update and shows the cursor, since a signal can
// arrive in the middle of a frame.
const char leaveSequence[] = "\x1b[0m\x1b[?2026l\x1b[?25h\x1b>\x1b[?1049l";
volatile sig_atomic_t terminalActive = 0;
int activeOutFd = -1;
int activeInFd = -1;
struct termios savedMode;
struct termios rawMode;
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t hungUp = 0;
volatile sig_atomic_t unwoundBy = 0;

// An unwinding signal ends the session like a lost terminal, so that the newsrc, the folders
// and the reply packet are still written; the fatal signals that are not among them restore
// the terminal and end the program.
const int fatalSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int fatalCount = sizeof fatalSignals / sizeof fatalSignals[0];
struct sigaction previousFatal[fatalCount];
bool fatalInstalled[fatalCount];
constexpr int maxUnwinding = 8;
int unwindingSignals[maxUnwinding] = {SIGHUP};
int unwindingCount = 1;
struct sigaction previousUnwinding[maxUnwinding];
struct sigaction previousWinch, previousTstp, previousCont;

bool inputWaiting(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Signal handlers use this too, so it keeps to plain system calls. A short write advances and goes
// on, a full non-blocking descriptor is waited for in steps of 100 ms, and another error drops the
// rest.
void writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return;
        bytes += n;
        length -= size_t(n);
    }
}

// Leaves terminalActive set, because onStop reads it after the stop to decide whether to enter
// again; callers that leave for good clear it themselves.
void leaveTerminal() {
    if (!terminalActive) return;
    writeAll(activeOutFd, leaveSequence, sizeof leaveSequence - 1);
    ::tcsetattr(activeInFd, TCSADRAIN, &savedMode);
}

void enterTerminal() {
    ::tcsetattr(activeInFd, TCSADRAIN, &rawMode);
    writeAll(activeOutFd, enterSequence, sizeof enterSequence - 1);
}

// Both pipe ends are non-blocking, so a full pipe cannot hang a handler. Losing the byte then does
// no harm: earlier bytes still wake the poll, and the flag carries the news.
void wake() {
    if (wakePipe[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
    }
}

void onResize(int) {
    int saved = errno;
    resized = 1;
    wake();
    errno = saved;
}

void onHangup(int signal) {
    int saved = errno;
    hungUp = 1;
    // Keeps the first signal when several arrive.
    if (!unwoundBy) unwoundBy = signal;
    wake();
    errno = saved;
}

void onContinue(int) {
    int saved = errno;
    if (terminalActive) enterTerminal();
    continued = 1;
    wake();
    errno = saved;
}

// Puts the terminal back, then stops the process for real by raising SIGTSTP under its default
// action. The raise returns only after the process is continued.
void onStop(int) {
    int saved = errno;
    leaveTerminal();
    struct sigaction deflt = {};
    deflt.sa_handler = SIG_DFL;
    struct sigaction mine;
    ::sigaction(SIGTSTP, &deflt, &mine);
    // SIGTSTP is blocked while its own handler runs, so without this the raised signal would stay
    // pending and the stop would come too late.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    // Running again.
    ::sigaction(SIGTSTP, &mine, nullptr);
    if (terminalActive) enterTerminal();
    continued = 1;
    wake();
    errno = saved;
}

// Restores the terminal first, then the earlier disposition, so that the signal's second delivery
// ends the program with its proper status.
void onFatal(int signal) {
    leaveTerminal();
    terminalActive = 0;
    for (int i = 0; i < fatalCount; ++i)
        if (fatalSignals[i] == signal) ::sigaction(signal, &previousFatal[i], nullptr);
    // A fault comes back when the handler returns; the rest are sent again.
    if (signal != SIGSEGV && signal != SIGBUS && signal != SIGFPE && signal != SIGILL)
        ::raise(signal);
}

void install(int signal, void (*handler)(int), struct sigaction* previous, int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, previous);
}

void restoreAtExit() {
    restoreTerminalNow();
}

bool unwinds(int signal) {
    for (int i = 0; i < unwindingCount; ++i)
        if (unwindingSignals[i] == signal) return true;
    return false;
}

} // namespace

// Keeps at most 8 signals: of 10 given, the first 8 count. The list must not change while the
// terminal is open, because close uses it to put the old handlers back.
void setUnwindingSignals(const int* signals, int count) {
    unwindingCount = count < maxUnwinding ? count : maxUnwinding;
    for (int i = 0; i < unwindingCount; ++i)
        unwindingSignals[i] = signals[i];
}

int unwindingSignalReceived() {
    return unwoundBy;
}

// A size of zero counts as unknown. On failure width and height stay untouched, which lets the
// constructor keep its 80 by 25 default.
bool terminalSize(int fd, int& width, int& height) {
    struct winsize size = {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    width = size.ws_col;
    height = size.ws_row;
    return true;
}

void restoreTerminalNow() {
    leaveTerminal();
    terminalActive = 0;
}

TerminalBackend::TerminalBackend(int inFd, int outFd, TerminalRenderer::Options options,
                                 bool utf8Keys)
    : inFd_(inFd), outFd_(outFd), renderer_(options), decoder_(utf8Keys) {
    if (!terminalSize(outFd_, width_, height_)) terminalSize(inFd_, width_, height_);
    renderer_.setTerminalSize(width_, height_);
}

TerminalBackend::~TerminalBackend() {
    close();
}

bool TerminalBackend::open() {
    if (open_) return true;
    if (::tcgetattr(inFd_, &savedMode) != 0) return false;
    rawMode = savedMode;
    rawMode.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawMode.c_oflag &= ~tcflag_t(OPOST);
    // With ISIG off, Ctrl-C and Ctrl-Z arrive as bytes instead of signals; waitKey handles Ctrl-Z
    // itself.
    rawMode.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    rawMode.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    rawMode.c_cflag |= CS8;
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    activeInFd = inFd_;
    activeOutFd = outFd_;
    static bool atExitInstalled = false;
    if (!atExitInstalled) {
        std::atexit(restoreAtExit);
        atExitInstalled = true;
    }
    for (int i = 0; i < fatalCount; ++i) {
        // A signal chosen for unwinding gets onHangup below instead, and close needs to know which
        // fatal handlers were really installed.
        fatalInstalled[i] = !unwinds(fatalSignals[i]);
        if (fatalInstalled[i])
            install(fatalSignals[i], onFatal, &previousFatal[i], SA_RESETHAND | SA_NODEFER);
    }
    for (int i = 0; i < unwindingCount; ++i)
        install(unwindingSignals[i], onHangup, &previousUnwinding[i], SA_RESTART);
    install(SIGWINCH, onResize, &previousWinch, SA_RESTART);
    install(SIGTSTP, onStop, &previousTstp, SA_RESTART);
    install(SIGCONT, onContinue, &previousCont, SA_RESTART);
    // Set before the terminal is switched, so that a fatal signal halfway through still restores
    // it.
    terminalActive = 1;
    enterTerminal();
    open_ = true;
    renderer_.invalidate();
    return true;
}

void TerminalBackend::close() {
    if (!open_) return;
    restoreTerminalNow();
    for (int i = 0; i < fatalCount; ++i)
        if (fatalInstalled[i]) ::sigaction(fatalSignals[i], &previousFatal[i], nullptr);
    for (int i = 0; i < unwindingCount; ++i)
        ::sigaction(unwindingSignals[i], &previousUnwinding[i], nullptr);
    ::sigaction(SIGWINCH, &previousWinch, nullptr);
    ::sigaction(SIGTSTP, &previousTstp, nullptr);
    ::sigaction(SIGCONT, &previousCont, nullptr);
    open_ = false;
}

void TerminalBackend::send(const std::string& bytes) {
    if (bytes.empty()) return;
    writeAll(outFd_, bytes.data(), bytes.size());
    bytesWritten_ += bytes.size();
}

void TerminalBackend::present(const CellGrid& grid, ScreenCursor cursor) {
    // Only the address is kept, for the repaint in waitKey, so the grid must stay alive while keys
    // are awaited.
    lastGrid_ = &grid;
    lastCursor_ = cursor;
    if (resized || continued) repaintWhole();
    buffer_.clear();
    renderer_.render(grid, cursor, buffer_);
    send(buffer_);
}

void TerminalBackend::repaintWhole() {
    if (resized) {
        // Cleared before the size is asked for, so a resize arriving meanwhile sets it again and
        // is not lost.
        resized = 0;
        if (terminalSize(outFd_, width_, height_) || terminalSize(inFd_, width_, height_))
            renderer_.setTerminalSize(width_, height_);
    }
    continued = 0;
    renderer_.invalidate();
}

// With hangups_ at 1 on the first call, 999 calls return Esc and the next one exits.
int TerminalBackend::lostTerminal() {
    // Esc lets every screen unwind and save; a screen that ignores it must not spin forever.
    if (++hangups_ > 1000) {
        restoreTerminalNow();
        static const char message[] = "kelp: the terminal has gone away\n";
        writeAll(2, message, sizeof message - 1);
        ::_exit(1);
    }
    return KEY_ESC;
}

void TerminalBackend::readInput(int timeoutMs) {
    struct pollfd fds[2] = {{inFd_, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int n = ::poll(fds, 2, timeoutMs);
    if (hungUp) hangups_ = std::max(hangups_, 1);
    if (n <= 0) {
        // The timeout passed with no further byte, so the held start of a sequence is not going to
        // be completed.
        if (n == 0 && decoder_.holding()) decoder_.expire();
        return;
    }
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t bytes[256];
        ssize_t got = ::read(inFd_, bytes, sizeof bytes);
        if (got > 0) {
            // Input proves the terminal is back after a failed read, but a hang-up signal is
            // final.
            if (!hungUp) hangups_ = 0;
            decoder_.feed(bytes, size_t(got));
            // A full buffer may mean that more bytes follow, so only a short read with nothing
            // waiting settles the held bytes.
            if (decoder_.holding() && size_t(got) < sizeof bytes && !inputWaiting(inFd_))
                decoder_.settle();
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            hangups_ = std::max(hangups_, 1);
        }
    }
}

int TerminalBackend::waitKey() {
    for (;;) {
        if (int key = decoder_.next()) {
            if (key == 0x1A) {
                // Ctrl-Z: the same way out and back as the stop signal.
                ::raise(SIGTSTP);
                continue;
            }
            return key;
        }
        if (hungUp) hangups_ = std::max(hangups_, 1);
        if (hangups_ > 0) return lostTerminal();
        // The flags are tested before each wait; a signal landing after the test leaves a byte in
        // the pipe, so the poll returns at once.
        if ((resized || continued) && lastGrid_) {
            repaintWhole();
            present(*lastGrid_, lastCursor_);
        }
        readInput(decoder_.holding() ? KeyDecoder::escapeDelayMs : -1);
    }
}

// A lost terminal counts as a waiting key, so that the caller goes on to waitKey and receives Esc.
bool TerminalBackend::keyWaiting() {
    readInput(0);
    if (decoder_.holding()) readInput(KeyDecoder::escapeDelayMs);
    if (decoder_.holding()) decoder_.expire();
    return decoder_.hasKey() || hangups_ > 0;
}

// The handlers stay installed, but with terminalActive cleared they leave the terminal alone until
// resume.
void TerminalBackend::suspend() {
    if (!open_) return;
    restoreTerminalNow();
}

void TerminalBackend::resume() {
    if (!open_) return;
    terminalActive = 1;
    enterTerminal();
    renderer_.invalidate();
}
