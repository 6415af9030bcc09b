#include "app/news_hooks.h"

#include "mail/external_command.h"
#include "news/news_actions.h"
#include "ui/file_viewer.h"

namespace {

class ProgramNewsActions : public NewsActions {
  public:
    void runShell() override { ::runShell(); }
    void showNewsHelp() override { ::showNewsHelp(); }
};

ProgramNewsActions programActions;

} // namespace

void installNewsActions() {
    setNewsActions(&programActions);
}
