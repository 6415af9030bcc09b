#pragma once
#include <cstddef>
#include <string>

// Splits a keyword line the way a C string tokenizer does: each piece skips leading delimiters
// and ends at the next delimiter, which is consumed, so a following piece starts right after
// that single character. Keywords end at blank, tab, newline or "=", string values run to the
// newline, word values are separated by blanks, tabs and newlines.
class LineTokenizer {
  public:
    static constexpr const char* keywordDelimiters = " \t\n=";
    static constexpr const char* wordDelimiters = " \t\n";
    static constexpr const char* valueDelimiters = "\n";

    explicit LineTokenizer(const std::string& line) : line_(line) {}
    // False when only delimiters are left.
    bool next(const char* delimiters, std::string& piece);

  private:
    const std::string& line_;
    size_t position_ = 0;
};

// The first word of a keyword line, or false for a blank line or a comment ("#...").
bool firstKeyword(LineTokenizer& tokens, std::string& keyword);
