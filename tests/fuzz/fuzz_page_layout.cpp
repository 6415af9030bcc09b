// The pager's layout over any bytes, as 8-bit text or as UTF-8: every screen line fits the width
// (a UTF-8 line is valid and takes the cells it says), the line table only goes
// forward, and paging reaches the end.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "news/page_layout.h"
#include "ui/display_text.h"
#include "ui/utf8.h"

namespace {

class Check : public LineSink {
  public:
    explicit Check(int width) : width_(width) {}
    bool take(const ScreenLine& line) override {
        if (line.used > width_ || line.index != next_) std::abort();
        if (line.kind == TextKind::Utf8 &&
            (!isValidUtf8(line.text) || utf8Width(line.text) != line.used))
            std::abort();
        ++next_;
        return true;
    }

  private:
    int width_;
    int next_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int width = 1 + data[0] % 100;
    bool showAll = data[1] & 1;
    bool utf8 = data[1] & 2;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::FILE* file = fmemopen(text.data(), text.size() ? text.size() : 1, "rb");
    if (!file) return 0;
    std::vector<std::string> hidden{"X-", "Newsgroups", "Path"};
    PageLayout layout;
    layout.style.hiddenHeaders = &hidden;
    layout.showAllHeaders = showAll;
    layout.style.textKind = utf8 ? TextKind::Utf8 : TextKind::PcBytes;
    layout.load(file, 0, uint32_t(text.size()), width);
    Check check(width);
    PageLayout::Result all = layout.layOut(0, INT_MAX, check);
    if (!all.atEnd) std::abort();
    for (int i = 1; i < layout.knownLines(); ++i)
        if (layout.lineOffset(i) < layout.lineOffset(i - 1)) std::abort();
    return 0;
}
