/*
 * Opens the terminal and points the other layers at it, then undoes those connections in
 * shutDownScreen. bringUpScreen sets the signals first and connects nothing else until the console
 * is open, so a refused terminal leaves no hooks behind.
 */
#include "app/screen_session.h"

#include <csignal>
#include <cstdio>

#include "app/child_programs.h"
#include "app/globals.h"
#include "app/help_directories.h"
#include "app/message_box_report.h"
#include "app/out_of_memory.h"
#include "store/error_report.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "ui/dialogs.h"
#include "ui/file_viewer.h"
#include "ui/help_line.h"
#include "ui/terminal_backend.h"
#include "ui/terminal_console.h"

namespace {
MessageBoxReport messageBoxReport;
} // namespace

void chooseScreenPalette() {
    selectDisplayPalette();
}

bool bringUpScreen(const char* programName) {
    // A terminate request, like a hang-up, still saves what the user did.
    static const int unwinding[] = {SIGHUP, SIGTERM};
    setUnwindingSignals(unwinding, 2);
    if (!openTerminalConsole(programName)) return false;
    setOutOfMemoryHook(restoreTerminalNow);
    setErrorReport(&messageBoxReport);
    setHelpDirectories(helpDirectories(programStore().root));
    setMessageLine(programProfile().messageLine);
    installChildProgramHook();
    return true;
}

void shutDownScreen() {
    // The hooks are cleared while the terminal is still open, so that none of them is called for a
    // screen that is gone.
    removeChildProgramHook();
    setErrorReport(nullptr);
    setOutOfMemoryHook(nullptr);
    closeTerminalConsole();
}

void endAsTerminatedIfAsked() {
    // A run ended by a hang-up returns here and finishes the ordinary way.
    if (unwindingSignalReceived() != SIGTERM) return;
    // Flushed by hand, because death by a signal skips the flushing that a normal exit does.
    std::fflush(nullptr);
    // The default action must be back before the raise, or the signal would not end the process.
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
}
