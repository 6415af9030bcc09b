// What the terminal layer sends: a whole 80 x 25 screen, and one Down key in a 22-row list, for
// 8-bit rows and for rows of UTF-8 text (accents, CJK and emoji); and measuring UTF-8 rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ui/cell_grid.h"
#include "ui/display_text.h"
#include "ui/glyphs.h"
#include "ui/terminal_renderer.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

namespace {
// A framed list of 22 rows with the current row at index `current`, and a help line.
void drawList(CellGrid& grid, int current) {
    grid.fill(Cell{' ', 0x07});
    for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 80; ++column) {
            bool edge = row == 0 || row == 23 || column == 0 || column == 79;
            if (edge)
                grid.at(column, row) = Cell{pcGlyph(row == 0 || row == 23 ? 0xC4 : 0xB3), 0x13};
        }
    for (int i = 0; i < 22; ++i) {
        char text[80];
        std::snprintf(text, sizeof text,
                      " %4d  Someone Writing       Re: a subject line of ordinary length", i);
        uint8_t attribute = i == current ? 0x20 : 0x02;
        std::string row(text);
        row.resize(78, ' ');
        for (int column = 1; column < 79; ++column)
            grid.at(column, i + 1) = Cell{pcGlyph(uint8_t(row[size_t(column - 1)])), attribute};
    }
    for (int column = 0; column < 80; ++column)
        grid.at(column, 24) = Cell{' ', 0x70};
}

const std::string utf8Row = "Gr\xC3\xBC\xC3\x9F"
                            "e aus Malm\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                            "\xF0\x9F\x98\x80 Re: na\xC3\xAF"
                            "ve caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 "
                            "subject line of ordinary length";

// The same list with its rows as UTF-8 text, each cut to 78 cells.
void drawUtf8List(CellGrid& grid, int current) {
    drawList(grid, current);
    std::string row = fitUtf8(utf8Row, 78);
    for (int i = 0; i < 22; ++i) {
        uint8_t attribute = i == current ? 0x20 : 0x02;
        int column = 1;
        for (size_t pos = 0; pos < row.size();) {
            char32_t c = nextUtf8(row, pos);
            if (charWidth(c) == CharWidth::Wide) {
                grid.put(column, i + 1, Cell{c, attribute, CellPart::Lead});
                column += 2;
            } else {
                grid.put(column++, i + 1, Cell{c, attribute});
            }
        }
    }
}

using DrawList = void (*)(CellGrid&, int);

void BM_RenderFullScreen(benchmark::State& state, DrawList draw) {
    CellGrid grid(80, 25);
    draw(grid, 0);
    std::string out;
    for (auto _ : state) {
        TerminalRenderer renderer({});
        out.clear();
        renderer.render(grid, ScreenCursor{2, 1, true}, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK_CAPTURE(BM_RenderFullScreen, pc_bytes, drawList);
BENCHMARK_CAPTURE(BM_RenderFullScreen, utf8, drawUtf8List);

void BM_RenderOneDown(benchmark::State& state, DrawList draw) {
    CellGrid grid(80, 25);
    TerminalRenderer renderer({});
    std::string out;
    int current = 0;
    draw(grid, current);
    renderer.render(grid, ScreenCursor{2, 1, true}, out);
    size_t bytes = 0;
    for (auto _ : state) {
        current = (current + 1) % 22;
        draw(grid, current);
        out.clear();
        renderer.render(grid, ScreenCursor{2, 1 + current, true}, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK_CAPTURE(BM_RenderOneDown, pc_bytes, drawList);
BENCHMARK_CAPTURE(BM_RenderOneDown, utf8, drawUtf8List);

void BM_FitUtf8Row(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fitUtf8(utf8Row, 55));
}
BENCHMARK(BM_FitUtf8Row);
} // namespace
