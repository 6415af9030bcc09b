#include "app/session_steps.h"

#include "news/group_list.h"

void runFirstScreen(FirstScreen choice) {
    switch (choice) {
    case FirstScreen::news:
        runNewsReading();
        break;
    case FirstScreen::folderList: // filled in by the mail screens
    case FirstScreen::inbox:
        break;
    }
}
