#include "app/session_steps.h"
#include "ui/console.h"
#include "ui/file_viewer.h"
#include "ui/keys.h"

// PLACEHOLDER until the news and mail screens exist: the start screen stays up, F1 shows the
// news help and Esc ends the run. Replace this whole function with the real first screens.
void runFirstScreen(FirstScreen) {
    for (;;) {
        int key = readKey();
        if (key == KEY_ESC) return;
        if (key == KEY_F1) showNewsHelp();
    }
}
