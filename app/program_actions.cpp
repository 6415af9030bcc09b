/*
 * Registers one function-local static object, which outlives the call that installs it.
 */
#include "app/program_actions.h"

void installProgramActions() {
    static ProgramActions actions;
    setNewsActions(&actions);
}
