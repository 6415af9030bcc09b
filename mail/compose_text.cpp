/*
 * Builds the text pieces that outgoing messages share and pulls values back out of stored ones.
 * writeStamp takes the profile's fields, the clock and a random number to stampText, which puts
 * the Message-ID together from userNameHash and messageIdCharacters. The reading side goes through
 * LineReader bounded by the message's end, so neither headerValue nor quoteBody runs on into the
 * next record of a folder file. No state is kept between calls except that of the C random
 * generator.
 */
#include "mail/compose_text.h"

#include <cstdlib>
#include <cstring>

#include "foundation/text_util.h"
#include "replies/record_file.h"

namespace {

// Fixed English names, because the Date header must not follow the user's locale. Both tables are
// indexed by struct tm, where Sunday and January are 0.
const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One base-64 digit in an alphabet of its own: 10 gives 'A', 36 gives 'a', 62 gives '-' and 63
// gives '$'. The caller must pass a value below 64.
char identifierCharacter(unsigned d) {
    if (d < 10) return char('0' + d);
    if (d < 36) return char('A' + d - 10);
    if (d < 62) return char('a' + d - 36);
    return d == 62 ? '-' : '$';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// A missing user or host becomes an empty string, while organization and replyTo stay unset so
// that stampText can leave out their lines.
StampFields StampFields::of(const UserProfile& profile) {
    return StampFields{profile.user.value_or(""), profile.host.value_or(""), profile.organization,
                       profile.replyTo};
}

// For "ab" the hash is 97 after the first byte, then 3104 + 97 + 98 = 3299. Bytes are taken
// unsigned so that names beyond ASCII hash alike whatever the sign of char.
uint32_t userNameHash(const std::string& user) {
    uint32_t h = 0;
    for (unsigned char c : user)
        h = ((h << 5) | (h >> 27)) + h + c;
    return h;
}

// Packs 32 bits of time, the low 24 bits of the hash and 16 bits of random into nine bytes; the
// top byte of the hash is dropped.
std::string messageIdCharacters(uint32_t now, uint32_t nameHash, int random) {
    unsigned char bytes[9] = {
        (unsigned char)(now & 0xFF),
        (unsigned char)((now >> 8) & 0xFF),
        (unsigned char)((now >> 16) & 0xFF),
        (unsigned char)((now >> 24) & 0xFF),
        (unsigned char)(nameHash & 0xFF),
        (unsigned char)((nameHash >> 8) & 0xFF),
        (unsigned char)((nameHash >> 16) & 0xFF),
        (unsigned char)(random & 0xFF),
        (unsigned char)((random >> 8) & 0xFF),
    };
    std::string text;
    for (int group = 0; group < 3; ++group) {
        // Three bytes make a 24-bit number, lowest byte first, written as four 6-bit digits,
        // lowest first. Bytes 0x41, 0x01, 0x00 give 321, which is 1 + 5 * 64, hence "1500".
        unsigned v = bytes[3 * group] + 256u * bytes[3 * group + 1] + 65536u * bytes[3 * group + 2];
        for (int i = 0; i < 4; ++i, v /= 64)
            text += identifierCharacter(v % 64);
    }
    return text;
}

std::string stampText(const StampFields& fields, std::time_t now, int random) {
    std::tm local = {};
    localtime_r(&now, &local);
    // The offset in force at that moment, daylight saving included, so that the Date line
    // names the right instant.
    long east = local.tm_gmtoff;
    // The sign is printed apart, so hours and minutes are divided from the absolute value: -12600
    // seconds gives 3 and 30, printed as "-0330".
    long offset = east < 0 ? -east : east;
    char date[80];
    std::snprintf(date, sizeof date, "Date: %s, %02d %s %d %02d:%02d:%02d %c%02ld%02ld\n",
                  dayNames[local.tm_wday % 7], local.tm_mday, monthNames[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  east >= 0 ? '+' : '-', offset / 3600, (offset % 3600) / 60);
    std::string text = date;
    if (fields.organization) text += "Organization: " + *fields.organization + "\n";
    if (fields.replyTo) text += "Reply-To: " + *fields.replyTo + "\n";
    text += "Message-ID: <" +
            messageIdCharacters(uint32_t(now), userNameHash(fields.user), random & 0x7FFF) +
            "057kp@" + fields.host + ">\n";
    return text;
}

bool writeStamp(std::FILE* out, const UserProfile& profile) {
    std::string text =
        stampText(StampFields::of(profile), std::time(nullptr), std::rand() & 0x7FFF);
    return std::fputs(text.c_str(), out) >= 0;
}

// The search stops at the empty line, so text in the body that looks like a header is not found.
std::optional<std::string> headerValue(const MessageSpan& message, const char* name) {
    LineReader reader(message.file, message.end());
    if (!reader.seek(message.start)) return std::nullopt;
    size_t nameLength = std::strlen(name);
    std::string line;
    while (reader.next(line) && line != "\n") {
        // The length test comes first because it guards line[nameLength]. A blank or tab must
        // follow the name, so a bare "Cc:" line is passed over.
        if (line.size() <= nameLength || !startsWithIgnoreCase(line.c_str(), name) ||
            (line[nameLength] != ' ' && line[nameLength] != '\t'))
            continue;
        std::string value = line.substr(nameLength + 1);
        cutAtNewline(value);
        // A folded line keeps its leading blank, so "a@x," followed by " b@y" becomes "a@x,\n b@y"
        // and can be written out again as a valid folded header.
        while (reader.next(line) && (line[0] == ' ' || line[0] == '\t')) {
            cutAtNewline(line);
            value += '\n';
            value += line;
        }
        return value;
    }
    return std::nullopt;
}

std::string extractAddresses(const std::string& value) {
    std::string result;
    size_t open = value.find('<');
    if (open != std::string::npos) {
        size_t close = value.find('>', open + 1);
        result = ' ';
        result.append(value, open + 1,
                      close == std::string::npos ? std::string::npos : close - open - 1);
        return result;
    }
    size_t i = 0, n = value.size();
    while (i < n) {
        char c = value[i];
        if (isSpace(c) || c == ',') {
            ++i;
        } else if (c == '(') {
            // An unclosed comment swallows the rest of the value.
            size_t close = value.find(')', i);
            i = close == std::string::npos ? n : close + 1;
        } else {
            size_t start = i;
            while (i < n && !isSpace(value[i]) && value[i] != ',' && value[i] != '(')
                ++i;
            result += ' ';
            result.append(value, start, i - start);
        }
    }
    return result;
}

bool quoteBody(const MessageSpan& message, std::FILE* out, const char* prefix) {
    LineReader reader(message.file, message.end());
    if (!reader.seek(message.start)) return false;
    skipHeader(reader);
    std::string line;
    while (reader.next(line)) {
        if (prefix) std::fputs(prefix, out);
        // A last line without a newline gets one, so whatever is written next starts on its own
        // line.
        if (line.back() != '\n') line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    // The stream's error flag stays set, so this one test covers the writes of the whole loop.
    return !std::ferror(out);
}

void writeReferences(std::FILE* out, const std::optional<std::string>& references,
                     const std::string& messageId) {
    std::fputs("References:", out);
    if (references) {
        std::string value = *references;
        // With 230 characters of references and an identifier of 20 the sum is 250, so only the
        // first reference, the root of the thread, is kept. A value without any blank is left
        // whole.
        if (value.size() + messageId.size() > 240) {
            size_t blank = value.find_first_of(" \t\n");
            if (blank != std::string::npos) value.resize(blank);
        }
        std::fputs(" ", out);
        std::fputs(value.c_str(), out);
    }
    if (!messageId.empty()) std::fprintf(out, " <%s>", messageId.c_str());
    std::fputs("\n", out);
}

void appendSignature(std::FILE* out, const Setting& signature) {
    // An unset or unreadable signature is no error: the letter simply goes without one.
    if (!signature) return;
    FileHandle in(std::fopen(signature->c_str(), "rb"));
    if (!in) return;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
        std::fwrite(buffer, 1, n, out);
}

bool isOwnArticle(const std::optional<std::string>& from, const Setting& user) {
    // An empty user name is a prefix of every From value, so it has to be refused here.
    if (!from || !user || user->empty()) return false;
    return startsWithIgnoreCase(from->c_str(), user->c_str());
}
