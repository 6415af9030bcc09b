/*
 * Registers one static hook object that suspends the console for a child program and resumes it
 * afterwards; removal registers null in its place.
 */
#include "app/child_programs.h"

#include "replies/external_command.h"
#include "ui/console.h"

namespace {

class ConsoleHandOver : public ChildProgramHook {
  public:
    void suspend() override { suspendConsole(); }
    void resume() override { resumeConsole(); }
};

ConsoleHandOver consoleHandOver;

} // namespace

void installChildProgramHook() {
    setChildProgramHook(&consoleHandOver);
}

void removeChildProgramHook() {
    setChildProgramHook(nullptr);
}
