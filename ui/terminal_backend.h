#pragma once
#include <cstdint>
#include <string>
#include <termios.h>

#include "ui/console_backend.h"
#include "ui/key_decoder.h"
#include "ui/terminal_renderer.h"

// The real terminal: raw mode, the alternate screen, changed cells only, keys through the
// decoder. It is the one place that writes escape sequences; while it is open, every way out
// of the program (exit, a fatal signal, Ctrl-Z, the out-of-memory path) puts the terminal
// back as it was.
class TerminalBackend : public ConsoleBackend {
  public:
    TerminalBackend(int inFd, int outFd, TerminalRenderer::Options options, bool utf8Keys);
    ~TerminalBackend() override;

    // Raw mode, alternate screen, signal handlers. False when the input is no terminal.
    bool open();
    void close();

    int width() const override { return width_; }
    int height() const override { return height_; }
    void present(const CellGrid& grid, ScreenCursor cursor) override;
    int waitKey() override;
    bool keyWaiting() override;
    bool unicodeKeys() const override { return decoder_.utf8(); }
    void suspend() override;
    void resume() override;

    // Everything written to the terminal so far.
    uint64_t bytesWritten() const { return bytesWritten_; }

  private:
    void readInput(int timeoutMs);
    void repaintWhole();
    void send(const std::string& bytes);
    int lostTerminal();

    int inFd_, outFd_;
    int width_ = 80, height_ = 25;
    bool open_ = false;
    TerminalRenderer renderer_;
    KeyDecoder decoder_;
    const CellGrid* lastGrid_ = nullptr;
    ScreenCursor lastCursor_;
    std::string buffer_;
    uint64_t bytesWritten_ = 0;
    int hangups_ = 0;
};

// The signals that, while the terminal is open, end the session the way a hang-up does: every
// screen unwinds and saves. The programs' entry code chooses them before the terminal opens
// (SIGHUP alone until then).
void setUnwindingSignals(const int* signals, int count);
// The first unwinding signal that arrived, or 0.
int unwindingSignalReceived();

// The terminal's size in cells from the descriptor, or false when it cannot be told.
bool terminalSize(int fd, int& width, int& height);
// Puts the terminal back at once: for the out-of-memory handler and fatal paths. Safe to call
// when no terminal is open and from a signal handler.
void restoreTerminalNow();
