#include "app/program_actions.h"

bool ProgramActions::searchGroupList(ListWindow&, int) {
    return false;
}
bool ProgramActions::searchArticleList(ArticleListWindow&, int) {
    return false;
}
void ProgramActions::searchInArticle(Pager&, bool) {}
