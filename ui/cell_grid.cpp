/*
 * Keeps the screen's cells in one row-ordered vector, where put first has breakWide blank the
 * partner of each wide half it is about to overwrite.
 */
#include "ui/cell_grid.h"

#include <algorithm>

void CellGrid::resize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    cells_.assign(size_t(width_) * height_, Cell{});
}

void CellGrid::fill(Cell cell) {
    std::fill(cells_.begin(), cells_.end(), cell);
}

void CellGrid::breakWide(int column, int row) {
    Cell& cell = at(column, row);
    if (cell.part == CellPart::Lead && column + 1 < width_) {
        Cell& tail = at(column + 1, row);
        if (tail.part == CellPart::Tail) tail = Cell{U' ', tail.attribute};
    } else if (cell.part == CellPart::Tail && column > 0) {
        Cell& lead = at(column - 1, row);
        if (lead.part == CellPart::Lead) lead = Cell{U' ', lead.attribute};
    }
}

void CellGrid::put(int column, int row, Cell cell) {
    breakWide(column, row);
    if (cell.part != CellPart::Lead) {
        cell.part = CellPart::Whole;
        at(column, row) = cell;
        return;
    }
    // There is no room for a Tail right of the last column, so a blank takes the place.
    if (column + 1 >= width_) {
        at(column, row) = Cell{U' ', cell.attribute};
        return;
    }
    // The new Tail can land on another pair: with pairs at 4-5 and 6-7, a wide character put at 5
    // blanks 4 above and 7 here.
    breakWide(column + 1, row);
    at(column, row) = cell;
    at(column + 1, row) = Cell{0, cell.attribute, CellPart::Tail, 0, {}};
}
