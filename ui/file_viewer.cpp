/*
 * Pages through a text file while holding only the offset of the top line, top_. handleKey moves
 * top_ with forward or back, then draw seeks there and rereads the visible lines, so the file
 * position need not survive between calls. An over-long line takes one row, however many chunks it
 * fills. showHelp tries the help directories in order and runs a viewer on the first file that
 * opens.
 */
#include "ui/file_viewer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/console.h"
#include "ui/keys.h"

namespace {
constexpr int blockSize = 512;
std::vector<std::string> helpDirectories;
} // namespace

FileViewer::FileViewer(Viewport& parent, int x, int y, int width, int height)
    : Window(parent, x, y, width, height, singleFrame) {}

FileViewer::~FileViewer() {
    if (file_) std::fclose(file_);
}

bool FileViewer::open(const char* fileName) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(fileName, "rb");
    if (!file_) return false;
    std::fseek(file_, 0, SEEK_END);
    // The length is taken once, so End goes to where the file ended when it was opened.
    size_ = std::ftell(file_);
    if (size_ < 0) size_ = 0;
    top_ = 0;
    columnOffset_ = 0;
    setIndicatorRange(1, 0, size_ - 1);
    return true;
}

bool FileViewer::readChunk(bool& complete) {
    complete = false;
    if (!std::fgets(line_, sizeof line_, file_)) return false;
    size_t n = std::strlen(line_);
    // A NUL inside the line makes fgets' text shorter than what was read; find the LF itself.
    complete = n > 0 && line_[n - 1] == '\n';
    return true;
}

void FileViewer::forward(int lines) {
    if (!file_) return;
    std::fseek(file_, top_, SEEK_SET);
    bool complete;
    while (lines > 0 && readChunk(complete)) {
        // Only the chunk with the LF ends a line: one of 1200 bytes arrives in three chunks of at
        // most 511 and counts once. A last line without LF is never passed, so it can stay on top.
        if (!complete) continue;
        top_ = std::ftell(file_);
        --lines;
    }
}

// Reads blocks backwards from top_ and notes the line starts, nearest first, until enough are
// found. With three lines of one letter and an LF each, top_ at 4 and lines at 1, the scan covers
// bytes 0 to 2, finds the LF at 1 and sets top_ to 2. The result is the number of lines moved,
// which is less than asked when the start of the file comes first.
int FileViewer::back(int lines) {
    if (!file_ || top_ == 0 || lines <= 0) return 0;
    long scan = top_ - 1; // the LF ending the line above
    int moved = 0;
    char block[blockSize];
    while (true) {
        long start = std::max(0L, scan - blockSize);
        size_t length = size_t(scan - start);
        std::fseek(file_, start, SEEK_SET);
        size_t got = length ? std::fread(block, 1, length, file_) : 0;
        int found = 0;
        for (size_t i = got; i-- > 0;)
            if (block[i] == '\n') lineStarts_[found++] = uint16_t(i + 1);
        int wanted = lines - moved;
        if (wanted <= found) {
            top_ = start + lineStarts_[wanted - 1];
            return lines;
        }
        moved += found;
        if (start == 0) {
            top_ = 0;
            // The first line has no LF before it, so it counts as one more.
            return moved + 1;
        }
        // The next block ends where this one began, so no LF is counted twice or missed.
        scan = start;
    }
}

void FileViewer::draw() {
    int rows = height();
    int columns = width();
    std::string row;
    setAttribute(WINDOW_TEXT);
    int drawn = 0;
    if (file_) {
        std::fseek(file_, top_, SEEK_SET);
        bool complete = true;
        for (; drawn < rows; ++drawn) {
            if (!readChunk(complete)) break;
            size_t n = std::strlen(line_);
            if (complete) --n;
            if (n > 0 && line_[n - 1] == '\r') --n;
            // Display columns count from the file's left edge; those before the offset are
            // hidden, the offset being a multiple of 8 keeps tabs aligned.
            row.assign(size_t(columns), ' ');
            int used = 0;
            int column = 0;
            for (size_t i = 0; i < n && column < columnOffset_ + columns; ++i) {
                unsigned char c = static_cast<unsigned char>(line_[i]);
                if (c == '\t') {
                    column = (column / 8 + 1) * 8;
                    // A tab that ends left of the view gives a negative number here, which max
                    // drops: with offset 16, a tab at column 3 goes to 8, and used stays 0 instead
                    // of becoming -8.
                    used = std::max(used, std::min(column - columnOffset_, columns));
                } else if (c > 31) {
                    if (column >= columnOffset_) {
                        row[size_t(column - columnOffset_)] = char(c);
                        used = column - columnOffset_ + 1;
                    }
                    ++column;
                }
            }
            row.resize(size_t(std::max(used, 0)));
            goTo(1, drawn + 1);
            write(row.c_str(), int(row.size()));
            if (int(row.size()) < columns) clearToEndOfRow();
            // The rest of an over-long line is skipped.
            while (!complete && readChunk(complete)) {
            }
        }
        end_ = std::ftell(file_);
        if (end_ < 0) end_ = top_;
    }
    for (int r = drawn; r < rows; ++r) {
        goTo(1, r + 1);
        clearToEndOfRow();
    }
    positionIndicator(1, end_);
}

void FileViewer::handleKey(int key) {
    int rows = height();
    switch (key) {
    case KEY_DOWN:
        forward(1);
        break;
    case KEY_UP:
        back(1);
        break;
    case KEY_ENTER:
    case ' ':
    case KEY_PGDN:
        forward(rows);
        break;
    case KEY_PGUP:
        back(rows);
        break;
    case KEY_HOME:
        top_ = 0;
        columnOffset_ = 0;
        break;
    case KEY_END:
        // From the end of the file, back finds the start of the last screenful.
        top_ = size_;
        back(rows);
        break;
    case KEY_RIGHT:
        columnOffset_ += 8;
        break;
    case KEY_LEFT:
        if (columnOffset_ < 8) return;
        columnOffset_ -= 8;
        break;
    default:
        return;
    }
    draw();
}

void FileViewer::run() {
    setCursorVisible(false);
    show();
    draw();
    for (;;) {
        int key = readKey();
        if (key == KEY_ESC) break;
        handleKey(key);
    }
    hide();
}

void setHelpDirectories(std::vector<std::string> directories) {
    helpDirectories = std::move(directories);
}

namespace {
void showHelp(const char* name) {
    FileViewer viewer(theScreen, 1, 1, screenWidth() - 2, screenHeight() - 2);
    for (const std::string& directory : helpDirectories) {
        std::string path = directory + "/" + name;
        if (viewer.open(path.c_str())) {
            viewer.run();
            return;
        }
    }
}
} // namespace

void showNewsHelp() {
    showHelp("kelp.hlp");
}

void showMailHelp() {
    showHelp("mail.hlp");
}
