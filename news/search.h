#pragma once

class ArticleListWindow;
class ListWindow;
class Pager;

// The searches of the news and mail screens. key is '/' or ';' (forward) or '?' or ':'
// (backward); ';' and ':' repeat the last pattern without asking when there is one.

// The group-name search of the group list: true when the cursor moved to a match (the caller
// redraws); "No match found" otherwise.
bool searchGroupList(ListWindow& list, int key);
// The article search of an article or message list, also started from its pager: true when
// the cursor moved to a match (the caller redraws the list or shows the article).
bool searchArticleList(ArticleListWindow& list, int key);
// g (repeat false) and G (repeat true) in a pager: the next matching screen line becomes the
// top line; the pager is redrawn.
void searchInArticle(Pager& pager, bool repeat);

// The small "Searching..." box shown while message texts are read; made once, kept for the run.
void showSearchingBox();
void hideSearchingBox();
