#pragma once
#include <string>
#include <string_view>

// The readable text of an HTML part: tags removed, scripts and styles dropped, block elements
// on lines of their own, white space collapsed outside <pre>, character references decoded.
std::string htmlToText(std::string_view html);
