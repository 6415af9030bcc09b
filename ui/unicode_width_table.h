#pragma once
// Internal to unicode_width.cpp: the generated table.
#include "ui/unicode_width.h"

// Sorted, disjoint ranges of every character that is not Narrow.
struct WidthRange {
    char32_t first;
    char32_t last;
    CharWidth width;
};

extern const WidthRange widthRanges[];
extern const int widthRangeCount;
