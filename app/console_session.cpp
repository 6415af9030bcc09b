/*
 * Brings the terminal up for a run and puts it back in the destructor. The settings taken from the
 * profile and the store are applied only once the terminal is open, and open_ records that, so an
 * object whose open failed undoes nothing.
 */
#include "app/console_session.h"

#include "app/globals.h"
#include "store/error_report.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "ui/dialogs.h"
#include "ui/file_viewer.h"
#include "ui/help_line.h"
#include "ui/terminal_console.h"

namespace {

class MessageBoxReport : public ErrorReport {
  public:
    void showError(const char* text) override { ::showError("%s", text); }
};

MessageBoxReport messageBoxReport;

} // namespace

bool ConsoleSession::open(const char* programName) {
    if (!openTerminalConsole(programName)) return false;
    open_ = true;
    setMessageLine(programProfile().messageLine);
    setHelpDirectory(programStore().root);
    setErrorReport(&messageBoxReport);
    return true;
}

ConsoleSession::~ConsoleSession() {
    if (!open_) return;
    // Unhooked before the terminal closes, so that no store error is sent to a box without a
    // screen.
    setErrorReport(nullptr);
    closeTerminalConsole();
}
