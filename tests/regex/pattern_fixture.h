/*
 * Gives the tests a compiled pattern ready to search and a table that folds ASCII capitals. The
 * constructor sets the syntax, the fastmap and the table before it compiles, since the pattern's
 * own letters are translated as well as the text. A compile error is kept in `error` for the test
 * to check. The buffer points into the object's own map, so a TestPattern has to stay where it was
 * built.
 */
#pragma once
#include <string>

#include "regex/regexpr.h"

// ASCII lower-casing, as the search screens hand it to the engine.
inline const unsigned char* caseFoldTable() {
    static unsigned char table[256];
    static bool filled = false;
    if (!filled) {
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<unsigned char>((i >= 'A' && i <= 'Z') ? i + 32 : i);
        filled = true;
    }
    return table;
}

// A compiled pattern with its own fastmap.
struct TestPattern {
    explicit TestPattern(const std::string& text, bool fold = false, bool withFastmap = true,
                         int syntax = PROGRAM_SYNTAX) {
        setSyntax(syntax);
        if (withFastmap) buffer.fastmap = map;
        if (fold) buffer.translate = caseFoldTable();
        error = compilePattern(text.data(), int(text.size()), &buffer);
        if (!error) compileFastmap(&buffer);
    }

    // Tries each start from 0 up to and including the text length, where an empty match is still
    // possible.
    int search(const std::string& text, Registers* registers = nullptr) {
        return searchPattern(&buffer, text.data(), int(text.size()), 0, int(text.size()),
                             registers);
    }
    // A negative range walks backward from start.
    int search(const std::string& text, int start, int range) {
        return searchPattern(&buffer, text.data(), int(text.size()), start, range, nullptr);
    }
    int match(const std::string& text, int pos, Registers* registers = nullptr) {
        return matchPattern(&buffer, text.data(), int(text.size()), pos, registers);
    }

    PatternBuffer buffer;
    unsigned char map[256] = {};
    const char* error = nullptr;
};
