#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Which part of a character a cell holds. A wide character takes a Lead cell and the Tail cell
// right of it; writers never leave one half without the other, and the renderer draws a lone
// half as a blank all the same.
enum class CellPart : uint8_t { Whole, Lead, Tail };

// A Unicode scalar value as shown (never a control character), its attribute, and up to two
// combining marks that the terminal gets after it.
struct Cell {
    static constexpr int maxMarks = 2;
    char32_t character = U' ';
    uint8_t attribute = 0x07;
    CellPart part = CellPart::Whole;
    uint16_t unused = 0; // keeps the cell free of padding, so that it compares as bytes
    char32_t marks[maxMarks] = {};
    bool operator==(const Cell& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
    bool isPlain() const { return part == CellPart::Whole && marks[0] == 0; }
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
    // Stores a Whole cell, or both halves of a wide one, after blanking the other half of any
    // wide character it overwrites. The cell must lie on the grid.
    void put(int column, int row, Cell cell);

  private:
    void breakWide(int column, int row);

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
