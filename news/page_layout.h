#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ui/display_text.h"

// Colours and header rules the layout takes from the configuration.
struct LayoutStyle {
    uint8_t headerColour = 0x03;
    uint8_t bodyColour = 0x02;
    uint8_t quotedColour = 0x06;
    const std::vector<std::pair<std::string, uint8_t>>* headerColours = nullptr;
    const std::vector<std::string>* hiddenHeaders = nullptr;
    const uint8_t* charMap = nullptr; // 128 entries for bytes 0x80-0xFF; null: shown unchanged
    // PcBytes: one byte is one cell, as 8-bit text always was. Utf8: the text is decoded and
    // wrapped by display width, never inside a character; charMap applies only to the bytes
    // that are not part of a UTF-8 character.
    TextKind textKind = TextKind::PcBytes;
};

// Utf8 when the text's characters beyond ASCII that are well-formed UTF-8 outnumber its bytes
// beyond ASCII that are not, else PcBytes. Only the first 256 KB are read, so that opening a
// large message costs no more than its first page; the file's position is left undefined.
TextKind textKindOf(std::FILE* file, int64_t start, uint32_t length);

// True when the header line is hidden by one of the prefixes; a Newsgroups line naming more
// than one group is always shown so that a cross-posted article says where it went.
bool isHiddenHeader(const std::vector<std::string>& hidden, const char* line, int length);
// True when a '>' stands among the first eight bytes of a body line (the newline excluded).
bool isQuotedLine(const uint8_t* line, int length);
uint8_t rot13(uint8_t c, int shift);

// One screen line as laid out: display cells and the stored bytes it was made from. The cells
// [0, used) are the PC bytes chars[0, used) when kind is PcBytes, and the UTF-8 text when it is
// Utf8 (a wide character then takes two of the used cells); attrs has one entry per cell.
struct ScreenLine {
    static constexpr int maxWidth = 512;
    int index = 0;
    int used = 0; // cells written from column 0
    TextKind kind = TextKind::PcBytes;
    uint8_t chars[maxWidth];
    std::string text;
    uint8_t attrs[maxWidth];
    uint8_t clearAttr = 0;
    bool clearRest = true; // false when the text filled the whole width
    std::string raw;       // stored bytes, without translation or rotation
};

class LineSink {
  public:
    virtual ~LineSink() = default;
    // Returns false to stop laying out after this line.
    virtual bool take(const ScreenLine& line) = 0;
};

// Lays out an article's text into screen lines of a fixed width, reading it again from its file
// for every call. lineOffset(i) is the file offset at which screen line i starts; it is known for
// every line laid out so far, so any page can be drawn again with one seek.
class PageLayout {
  public:
    PageLayout();
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    // Takes the open file; the text is [start, start + length).
    void load(std::FILE* file, int64_t start, uint32_t length, int width);
    void close();
    bool isLoaded() const { return file_ != nullptr; }
    std::FILE* file() const { return file_; }
    // Forgets the header end; the line table keeps its entries and line 0 is the text start.
    void restart();

    struct Result {
        int next = 0;           // index of the first screen line not laid out
        int64_t nextOffset = 0; // where it starts
        bool atEnd = false;     // nothing follows the lines laid out
        bool stopped = false;   // the sink asked to stop
    };
    // Lays out at most maxLines screen lines from line `first` (which must be known).
    Result layOut(int first, int maxLines, LineSink& sink);

    int64_t lineOffset(int line) const { return lineTable_[size_t(line)]; }
    int knownLines() const { return int(lineTable_.size()); }
    int64_t start() const { return start_; }
    int64_t end() const { return end_; }
    uint32_t length() const { return uint32_t(end_ - start_); }

    LayoutStyle style;
    bool showAllHeaders = false;
    int rot13Shift = 0;

  private:
    struct Reader;
    void setLine(int line, int64_t offset);
    bool layOutLine(uint8_t textAttr, uint8_t clearAttr, int column, int consumed, Result& result,
                    LineSink& sink, int& line, int& emitted, int maxLines);
    bool emitLine(int used, bool clearRest, LineSink& sink, Result& result);
    bool layOutUtf8Line(uint8_t textAttr, int& col, Result& result, LineSink& sink, int& line,
                        int& emitted, int maxLines);
    bool skipHiddenField();
    uint8_t headerValueColour(const char* line, int length) const;

    std::FILE* file_ = nullptr;
    Reader* reader_;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int width_ = 80;
    int headerEnd_ = -1; // screen line of the empty line that ends the header, -1 until seen
    std::vector<int64_t> lineTable_;
    ScreenLine out_;
};
