#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "foundation/utf8.h"

#include "news/page_layout.h"
#include "news/page_view.h"
#include "news/pager.h"
#include "news/search.h"
#include "news/search_pattern.h"
#include "news/session_state.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/form.h"

namespace {

// The in-article form: letter case and pattern, starting on the pattern.
bool askInArticleSearch() {
    SessionState::SearchSlot& state = session.search;
    Form form(theScreen, -1, -1, 60, 4, nullptr);
    form.show();
    form.goTo(2, 2);
    form.write("Match lower/uppercase: ");
    form.addYesNoField(&state.matchCase);
    form.goTo(2, 3);
    form.write("Search for: ");
    int width = form.width() - form.formCursorColumn();
    form.addTextField(state.articlePatternText, width > 0 ? width : 1, SearchPattern::maxText);
    bool accepted = form.runForm(1);
    form.hide();
    return accepted && state.articlePatternText[0] != '\0';
}

// Takes the screen lines the pager's layout makes, as the display would draw them, and stops
// at the first whose stored bytes match. A pattern typed as UTF-8 beyond ASCII is matched on an
// 8-bit line as the line is shown, its glyphs in UTF-8, since its bytes could never match.
class MatchingLine : public LineSink {
  public:
    MatchingLine(SearchPattern& pattern, SearchBreak& watcher, bool utf8Pattern)
        : pattern_(pattern), watcher_(watcher), utf8Pattern_(utf8Pattern) {}
    bool take(const ScreenLine& line) override {
        bool match;
        if (utf8Pattern_ && line.kind == TextKind::PcBytes) {
            std::string shown = pcLinesToUtf8(std::string_view(
                reinterpret_cast<const char*>(line.chars), size_t(std::max(line.used, 0))));
            match = pattern_.matches(shown.data(), int(shown.size()));
        } else {
            match = pattern_.matches(line.raw.data(), int(line.raw.size()));
        }
        if (match) {
            found = line.index;
            return false;
        }
        return !watcher_.check();
    }
    int found = -1;

  private:
    SearchPattern& pattern_;
    SearchBreak& watcher_;
    bool utf8Pattern_;
};

// The first matching screen line from `first` on, or -1.
int scanFrom(PageView& view, int first, SearchPattern& pattern) {
    SearchBreak watcher;
    WatchGuard guard(pattern, watcher);
    std::string_view text = session.search.articlePatternText;
    MatchingLine sink(pattern, watcher, !isAscii(text) && isValidUtf8(text));
    view.layout.layOut(first, INT_MAX, sink);
    return watcher.stopped() ? -1 : sink.found;
}

} // namespace

void searchInArticle(Pager& pager, bool repeat) {
    if (!pager.isLoaded()) return;
    SessionState::SearchSlot& state = session.search;
    bool asked = !(repeat && state.articlePatternText[0] != '\0');
    if (asked && !askInArticleSearch()) return;
    SearchPattern& pattern = articlePattern();
    if (const char* error = pattern.compile(state.matchCase != 0)) {
        showNotice(error);
        return;
    }
    PageView& view = pager.view();
    // The form must not stay on the display while a long scan runs.
    presentScreen();
    int found = -1;
    if (asked) {
        found = scanFrom(view, view.top(), pattern);
    } else if (!(view.atEnd() && view.top() >= view.maxLine() - 1)) {
        found = scanFrom(view, view.top() + 1, pattern);
    }
    if (found >= 0) {
        view.setTop(found);
        return;
    }
    showNotice("No match found");
    pager.redraw();
}
