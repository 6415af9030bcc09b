/*
 * Fills the sending settings from configuration files, one logical line at a time. Each file is
 * applied in turn to the same SendConfig, so a later value replaces an earlier one and a key that
 * no file sets keeps its default.
 */
#include "online/send_config.h"

#include "foundation/config_line.h"
#include "foundation/text_util.h"
#include "store/file_handle.h"

void applySendSetting(const std::string& line, SendConfig& config) {
    // Maps each key to its member by pointer, so a new text setting needs only one more row.
    static const struct {
        const char* name;
        std::string SendConfig::*field;
    } keys[] = {{"reply", &SendConfig::reply},
                {"sendmail", &SendConfig::sendmail},
                {"compress", &SendConfig::compress},
                {"uncompress", &SendConfig::uncompress}};
    LineTokenizer tokens(line);
    std::string keyword, value;
    if (!firstKeyword(tokens, keyword)) return;
    for (const auto& key : keys)
        if (equalsIgnoreCase(keyword.c_str(), key.name)) {
            // When no value can be read, the setting keeps what it had.
            if (tokens.next(LineTokenizer::valueDelimiters, value)) config.*key.field = value;
            return;
        }
}

void readSendConfig(const std::vector<std::string>& paths, SendConfig& config) {
    for (const std::string& path : paths) {
        FileHandle file(std::fopen(path.c_str(), "r"));
        if (!file) continue;
        std::string line;
        while (readLogicalLine(file.get(), line))
            applySendSetting(line, config);
    }
}
