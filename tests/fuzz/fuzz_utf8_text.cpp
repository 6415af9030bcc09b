// UTF-8 text from anywhere: measuring, cutting and drawing it never crashes, a cut is a prefix
// that ends on a character boundary and takes at most the width, a fitted text takes exactly the
// width, and what reaches the terminal holds no control byte but those of the escape sequences.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ui/console.h"
#include "ui/display_text.h"
#include "ui/headless_backend.h"
#include "ui/terminal_renderer.h"
#include "ui/utf8.h"
#include "ui/viewport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int width = data[0] % 90;
    bool utf8Terminal = data[1] & 1;
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    int columns = -1;
    size_t cut = utf8CutPoint(text, width, &columns);
    if (cut > text.size() || columns > width || utf8Width(text.substr(0, cut)) != columns)
        std::abort();
    std::string fitted = fitUtf8(text, width);
    if (utf8Width(fitted) != width) std::abort();
    for (size_t pos = 0; pos < text.size();) {
        size_t before = pos;
        nextUtf8(text, pos);
        if (pos <= before || previousUtf8(text, pos) != before) std::abort();
    }

    static bool started = false;
    if (!started) {
        startConsole(std::make_unique<HeadlessBackend>(40, 6));
        started = true;
    }
    Viewport area(3, 1, 3 + (width % 30), 4);
    area.clear();
    area.writeUtf8(text);
    const CellGrid& grid = screenCells();
    for (int row = 0; row < grid.height(); ++row)
        for (int column = 0; column < grid.width(); ++column) {
            const Cell& cell = grid.at(column, row);
            if (cell.part == CellPart::Tail) continue;
            if (cell.character < 0x20 || (cell.character >= 0x7F && cell.character < 0xA0))
                std::abort();
        }
    TerminalRenderer::Options options;
    options.utf8 = utf8Terminal;
    TerminalRenderer renderer(options);
    renderer.setTerminalSize(grid.width(), grid.height());
    std::string out;
    renderer.render(grid, ScreenCursor{}, out);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 && c != 0x1B) std::abort();
        if (c == 0x1B && (i + 1 >= out.size() || out[i + 1] != '[')) std::abort();
        if (!utf8Terminal && c >= 0x80) std::abort();
    }
    if (utf8Terminal && !isValidUtf8(out)) std::abort();
    return 0;
}
