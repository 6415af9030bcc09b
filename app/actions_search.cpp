/*
 * Hands the search keys of the group list, article list and pager to the global search functions,
 * returning the lists' answers unchanged.
 */
#include "app/program_actions.h"
#include "news/search.h"

bool ProgramActions::searchGroupList(ListWindow& list, int key) {
    return ::searchGroupList(list, key);
}
bool ProgramActions::searchArticleList(ArticleListWindow& list, int key) {
    return ::searchArticleList(list, key);
}
void ProgramActions::searchInArticle(Pager& pager, bool repeat) {
    ::searchInArticle(pager, repeat);
}
