// What the terminal layer sends: a whole 80 x 25 screen, and one Down key in a 22-row list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ui/cell_grid.h"
#include "ui/glyphs.h"
#include "ui/terminal_renderer.h"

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

void BM_RenderFullScreen(benchmark::State& state) {
    CellGrid grid(80, 25);
    drawList(grid, 0);
    std::string out;
    for (auto _ : state) {
        TerminalRenderer renderer({});
        out.clear();
        renderer.render(grid, ScreenCursor{2, 1, true}, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_RenderFullScreen);

void BM_RenderOneDown(benchmark::State& state) {
    CellGrid grid(80, 25);
    TerminalRenderer renderer({});
    std::string out;
    int current = 0;
    drawList(grid, current);
    renderer.render(grid, ScreenCursor{2, 1, true}, out);
    size_t bytes = 0;
    for (auto _ : state) {
        current = (current + 1) % 22;
        drawList(grid, current);
        out.clear();
        renderer.render(grid, ScreenCursor{2, 1 + current, true}, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_RenderOneDown);
} // namespace
