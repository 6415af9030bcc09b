#pragma once

// While a child program (editor, spell checker, packet commands, shell) runs, the terminal is
// its own; the screen is repainted when it ends.
void installChildProgramHook();
void removeChildProgramHook();
