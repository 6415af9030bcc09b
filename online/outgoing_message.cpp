/*
 * Reads header fields out of a raw message and builds the one-line label under which a queued
 * message is listed. describeOutgoing asks headerField for the fields it needs, each call scanning
 * the header from the top, and printable masks control bytes once the label is complete. Nothing
 * is kept between calls.
 */
#include "online/outgoing_message.h"

namespace {

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Control bytes of a header would move the terminal's cursor or colours when listed.
std::string printable(std::string text) {
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return text;
}

} // namespace

std::string headerField(std::string_view message, std::string_view name) {
    std::string value;
    bool inField = false;
    size_t position = 0;
    while (position < message.size()) {
        size_t end = message.find('\n', position);
        if (end == std::string_view::npos) end = message.size();
        std::string_view line = message.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position = end + 1;
        // The first empty line ends the header, so body text that looks like a field is not
        // matched.
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            // A folded line belongs to the field above it: "To: a," followed by "  b" makes " a,
            // b", and the final trim takes the leading blank.
            if (inField) value += " " + trimmed(std::string(line));
            continue;
        }
        if (inField) break;
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && sameLetters(line.substr(0, colon), name)) {
            inField = true;
            value = std::string(line.substr(colon + 1));
        }
    }
    return trimmed(value);
}

std::string describeOutgoing(const std::string& kind, std::string_view message) {
    std::string to;
    if (kind == "news") {
        to = headerField(message, "Newsgroups");
    } else {
        for (const char* field : {"To", "Cc", "Bcc"}) {
            std::string value = headerField(message, field);
            if (value.empty()) continue;
            // With To "a", no Cc and Bcc "b" the list becomes "a, b".
            if (!to.empty()) to += ", ";
            to += value;
        }
    }
    std::string subject = headerField(message, "Subject");
    return printable(kind + " to " + (to.empty() ? "(nobody)" : to) + ": " +
                     (subject.empty() ? "(no subject)" : subject));
}
