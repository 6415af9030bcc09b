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
