#include "app/news_hooks.h"

#include "mail/external_command.h"
#include "news/news_actions.h"
#include "ui/console.h"
#include "ui/file_viewer.h"

namespace {

class ProgramNewsActions : public NewsActions {
  public:
    // The terminal is handed back while the shell runs and repainted afterwards.
    void runShell() override {
        suspendConsole();
        ::runShell();
        resumeConsole();
    }
    void showNewsHelp() override { ::showNewsHelp(); }
};

ProgramNewsActions programActions;

} // namespace

void installNewsActions() {
    setNewsActions(&programActions);
}
