#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/object.h"
#include "ui/console.h"
#include "ui/headless_backend.h"
#include "ui/palette.h"
#include "ui/viewport.h"

// Every test gets a fresh headless screen of its own size in the colour table.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { startScreen(80, 25); }
    void TearDown() override {
        stopConsole();
        currentPalette = &colourTable;
        theScreen.setPalette(&colourTable);
    }
    void startScreen(int width, int height) {
        currentPalette = &colourTable;
        theScreen.setPalette(&colourTable);
        auto backend = std::make_unique<HeadlessBackend>(width, height);
        keys = backend.get();
        startConsole(std::move(backend));
        theScreen.setAttribute(WINDOW_TEXT);
        theScreen.clear();
    }
    // Characters of a screen row (0-based), columns [from, to).
    static std::string row(int r, int from = 0, int to = -1) {
        CellGrid& grid = screenCells();
        if (to < 0) to = grid.width();
        std::string text;
        for (int c = from; c < to; ++c)
            text += char(cellByte(grid.at(c, r)));
        return text;
    }
    static uint8_t attr(int column, int r) { return screenCells().at(column, r).attribute; }
    static uint8_t ch(int column, int r) { return cellByte(screenCells().at(column, r)); }
    HeadlessBackend* keys = nullptr;
};

// A row of a list: its text is its name.
class NamedItem : public Object {
  public:
    explicit NamedItem(std::string name) : name_(std::move(name)) {}
    KELP_OBJECT_TYPE(NamedItem)
    char* printOn(char* buffer) const override {
        std::snprintf(buffer, 80, "%.79s", name_.c_str());
        return buffer;
    }

  private:
    std::string name_;
};
