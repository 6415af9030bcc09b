#pragma once

// The terminal for the length of a run: brought up after the configuration (so its colours
// and the message setting apply), with store errors going to the message box; put back as it
// was when the object goes.
class ConsoleSession {
  public:
    ConsoleSession() = default;
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
    // False (with a message on the error output) when there is no usable terminal.
    bool open(const char* programName);

  private:
    bool open_ = false;
};
