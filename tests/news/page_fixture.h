/*
 * Supplies both ends a page view needs in a test: an article on disk and a grid of cells to draw
 * into. ArticleFile writes the text between a prefix and a trailer, and a test hands a stream from
 * open() to the view together with start and length. The view draws through GridCanvas's
 * overrides, which keep bytes, attributes and UTF-8 glyphs in parallel arrays. Tests then read the
 * result back by row or by cell.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "news/page_view.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

// A grid of cells the page is drawn into, read back as text rows and attribute rows.
class GridCanvas : public PageCanvas {
  public:
    // Cells begin as '?' with attribute 0xFF, so a cell nobody drew differs from one cleared to a
    // blank.
    GridCanvas(int width, int height)
        : width(width), height(height), chars(size_t(width * height), '?'),
          attrs(size_t(width * height), 0xFF) {}
    void write(int column, int row, const uint8_t* c, const uint8_t* a, int count) override {
        ASSERT_GE(row, 0);
        ASSERT_LT(row, height);
        for (int i = 0; i < count && column + i < width; ++i) {
            chars[size_t(row * width + column + i)] = char(c[i]);
            attrs[size_t(row * width + column + i)] = a[i];
        }
    }
    // Each cell of UTF-8 text keeps its character's UTF-8 (marks included) in glyphs; the
    // right half of a wide character keeps an empty string.
    void writeUtf8(int column, int row, std::string_view text, const uint8_t* a,
                   int cells) override {
        ASSERT_GE(row, 0);
        ASSERT_LT(row, height);
        if (glyphs.empty()) glyphs.assign(chars.size(), std::string());
        int cell = column;
        for (size_t pos = 0; pos < text.size();) {
            size_t start = pos;
            int w = charColumns(shownChar(nextUtf8(text, pos)));
            std::string bytes(text.substr(start, pos - start));
            // A mark takes no cell and joins the cell before it; at the start of the text there is
            // none, so it is dropped. After a wide character that cell is the right half, and
            // utf8Row still puts the mark behind its base.
            if (w == 0) {
                if (cell > column) glyphs[index(cell - 1, row)] += bytes;
                continue;
            }
            for (int i = 0; i < w && cell < width && cell - column < cells; ++i, ++cell) {
                // A multi-byte character leaves '?' in chars for every cell it covers. With an
                // empty glyph, that '?' is how utf8Row knows a right half.
                chars[index(cell, row)] = bytes.size() == 1 ? bytes[0] : '?';
                glyphs[index(cell, row)] = i == 0 ? bytes : std::string();
                attrs[index(cell, row)] = a[cell - column];
            }
        }
    }
    // The row as UTF-8, trailing blanks removed.
    std::string utf8Row(int r) const {
        std::string text;
        for (int c = 0; c < width; ++c) {
            size_t i = index(c, r);
            // For a wide character at cells 0 and 1, cell 0 adds its bytes and cell 1 adds
            // nothing. A cell with an empty glyph and another byte in chars, such as a cleared
            // one, adds that byte.
            text += glyphs.empty() || (glyphs[i].empty() && chars[i] != '?')
                        ? std::string(1, chars[i])
                        : glyphs[i];
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    size_t index(int column, int r) const { return size_t(r * width + column); }
    void clearFrom(int column, int row, uint8_t attr) override {
        ASSERT_GE(row, 0);
        ASSERT_LT(row, height);
        for (int i = column; i < width; ++i) {
            chars[size_t(row * width + i)] = ' ';
            if (!glyphs.empty()) glyphs[index(i, row)].clear();
            attrs[size_t(row * width + i)] = attr;
        }
    }
    void placeCursor(int column, int row) override {
        cursorColumn = column;
        cursorRow = row;
    }
    // The row's text with trailing blanks removed.
    std::string row(int r) const {
        std::string text(chars.begin() + r * width, chars.begin() + (r + 1) * width);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    uint8_t attr(int column, int r) const { return attrs[size_t(r * width + column)]; }
    uint8_t cell(int column, int r) const { return uint8_t(chars[size_t(r * width + column)]); }

    int width, height;
    std::vector<char> chars;
    std::vector<uint8_t> attrs;
    std::vector<std::string> glyphs;
    int cursorColumn = -1, cursorRow = -1;
};

// An article in a temporary file, preceded by junk so that offsets are not 0.
class ArticleFile {
  public:
    explicit ArticleFile(const std::string& text, const std::string& trailer = "JUNK\nMORE\n") {
        // mkstemp overwrites the X's with the chosen name, so this must be a writable array.
        char name[] = "/tmp/kelp-page-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        std::FILE* f = fdopen(fd, "wb");
        std::fputs("PREFIX", f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fwrite(trailer.data(), 1, trailer.size(), f);
        std::fclose(f);
        // Counts the text alone, so a reader that runs past it meets the trailer.
        length = uint32_t(text.size());
    }
    ~ArticleFile() { std::remove(path_.c_str()); }
    std::FILE* open() const { return std::fopen(path_.c_str(), "rb"); }
    // The six bytes of "PREFIX".
    static constexpr uint32_t start = 6;
    uint32_t length;

  private:
    std::string path_;
};
