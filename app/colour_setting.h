#pragma once
#include <string>

struct Palette;
struct UserProfile;
class LineTokenizer;

// A colour name (any case) or a decimal number 0-15; -1 when it is neither.
int parseColour(const std::string& word);
// The Palette entry of a window role name (any case); -1 for any other word.
int windowRoleNamed(const std::string& word);

// The rest of a `color <role> <foreground> <background>` line: a pager role, a header- entry
// or a window role. A line with a missing or bad part changes nothing.
void applyColourLine(LineTokenizer& tokens, UserProfile& profile, Palette& palette);
