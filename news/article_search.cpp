/*
 * Searches an article list for a pattern in the subjects, the authors, the headers or the whole
 * messages. The form edits session.search in place, so scope, letter case and pattern survive for
 * the keys that repeat a search. searchArticleList compiles the shared pattern and passes
 * rowMatches to the list walk, with a RowTest carrying pattern and scope through the untyped
 * argument. Subject and author are tested from the header in memory, while the other two scopes go
 * through MessageLineSearch to the message file.
 */
#include <cstring>

#include "mime/header_text.h"
#include "news/article_list.h"
#include "news/article_row.h"
#include "news/list_search.h"
#include "news/search.h"
#include "news/search_pattern.h"
#include "news/search_text.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/form.h"

namespace {

// The radio field stores these values as the index of the chosen label, so scopeLabels must keep
// the same order and the field's count of 4 must follow.
enum Scope { SCOPE_SUBJECT, SCOPE_FROM, SCOPE_HEADERS, SCOPE_ARTICLE };

const char* const scopeLabels[] = {"Subject", "From", "Headers", "Article"};

// The search form: scope, letter case and pattern; starts on the pattern. True when accepted
// with a pattern that is not empty.
bool askArticleSearch() {
    SessionState::SearchSlot& state = session.search;
    Form form(theScreen, -1, -1, 60, 8, nullptr);
    form.show();
    form.goTo(3, 2);
    form.write("Search in:");
    form.addField(*new RadioField(form.formCursorColumn() + 1, form.formCursorRow(),
                                  &state.searchScope, 4, scopeLabels));
    form.goTo(31, 2);
    form.write("Match lower/uppercase: ");
    form.addYesNoField(&state.matchCase);
    form.goTo(2, 7);
    form.write("Search for: ");
    int width = form.width() - form.formCursorColumn();
    form.addTextField(state.articlePatternText, width > 0 ? width : 1, SearchPattern::maxText);
    // Fields count from zero in the order they were added: scope 0, letter case 1, pattern 2. A
    // field added before the pattern shifts this number.
    bool accepted = form.runForm(2);
    form.hide();
    return accepted && state.articlePatternText[0] != '\0';
}

// Subjects and authors are matched as they are shown: decoded, where they need it.
bool headerTextMatches(SearchPattern& pattern, const char* text) {
    std::string_view raw(text);
    if (!needsHeaderDecoding(raw)) return pattern.matches(text, int(raw.size()));
    std::string decoded = decodeHeaderText(raw).text;
    return pattern.matches(decoded.data(), int(decoded.size()));
}

struct RowTest {
    SearchPattern& pattern;
    int scope;
    MessageLineSearch& texts;
};

bool rowMatches(Object& member, void* argument) {
    RowTest& test = *static_cast<RowTest*>(argument);
    auto* row = dynamic_cast<ArticleRow*>(&member);
    // A row that is no ArticleRow has no article to test and counts as no match.
    if (!row) return false;
    const ArticleHeader& article = row->article();
    switch (test.scope) {
    case SCOPE_SUBJECT:
        return headerTextMatches(test.pattern, article.subject.text());
    case SCOPE_FROM:
        return headerTextMatches(test.pattern, article.author.text());
    default:
        return test.texts.matches(article, messageFilePath(article), test.scope == SCOPE_HEADERS,
                                  test.pattern);
    }
}

} // namespace

bool searchArticleList(ArticleListWindow& list, int key) {
    SessionState::SearchSlot& state = session.search;
    // With no stored pattern there is nothing to repeat, so ; and : then ask with the form as /
    // and ? do.
    bool repeat = (key == ';' || key == ':') && state.articlePatternText[0] != '\0';
    if (!repeat && !askArticleSearch()) return false;
    SearchPattern& pattern = articlePattern();
    if (const char* error = pattern.compile(state.matchCase != 0)) {
        showNotice(error);
        return false;
    }
    int scope = state.searchScope;
    // The scope comes from session state; a value outside the enum, say 7, searches subjects.
    if (scope < SCOPE_SUBJECT || scope > SCOPE_ARTICLE) scope = SCOPE_SUBJECT;
    SearchBreak watcher;
    // Declared after the watcher, so the guard is destroyed first and the watcher outlives it.
    WatchGuard guard(pattern, watcher);
    MessageLineSearch texts;
    RowTest test{pattern, scope, texts};
    bool readsTexts = scope == SCOPE_HEADERS || scope == SCOPE_ARTICLE;
    if (readsTexts)
        showSearchingBox();
    else
        presentScreen();
    bool forward = key == '/' || key == ';';
    bool found = forward ? findForward(list, rowMatches, &test, !repeat, &watcher)
                         : findBackward(list, rowMatches, &test, !repeat, &watcher);
    // The box goes before the notice is shown, on a match and on a miss alike.
    if (readsTexts) hideSearchingBox();
    if (!found) showNotice("No match found");
    return found;
}
