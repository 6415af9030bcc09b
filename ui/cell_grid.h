#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

// W x H cells in row order; column and row count from 0. Out-of-range access is a caller bug,
// so every writer clips before it gets here.
class CellGrid {
  public:
    CellGrid(int width = 80, int height = 25) { resize(width, height); }
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int column, int row) const {
        return column >= 0 && row >= 0 && column < width_ && row < height_;
    }
    Cell& at(int column, int row) { return cells_[size_t(row) * width_ + column]; }
    const Cell& at(int column, int row) const { return cells_[size_t(row) * width_ + column]; }
    void fill(Cell cell);

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Cell> cells_;
};

// Where the terminal's cursor should stand, in screen cells from 0.
struct ScreenCursor {
    int column = 0;
    int row = 0;
    bool visible = true;
    bool operator==(const ScreenCursor&) const = default;
};
