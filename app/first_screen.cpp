#include "app/session_steps.h"

#include "app/news_hooks.h"
#include "news/group_list.h"

void runFirstScreen(FirstScreen choice) {
    installNewsActions();
    switch (choice) {
    case FirstScreen::news:
        runNewsReading();
        break;
    case FirstScreen::folderList: // filled in by the mail screens
    case FirstScreen::inbox:
        break;
    }
}
