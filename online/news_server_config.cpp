/*
 * Reads the news server settings from configuration files and turns them into connection settings.
 * Lines are applied one by one to a plain record in which later values replace earlier ones.
 * Checks that involve several settings wait for connectionSettings, when all files have been read.
 * That step also fetches the password, so it may run a command.
 */
#include "online/news_server_config.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/config_line.h"
#include "foundation/text_util.h"
#include "online/password_source.h"

namespace {

// Ties a keyword to the string field it sets through a pointer to member, so a new text setting
// needs just a line in the table below.
struct StringKey {
    const char* name;
    std::string NewsServerConfig::*field;
};

const StringKey stringKeys[] = {
    {"nntp-server", &NewsServerConfig::server},
    {"nntp-tls", &NewsServerConfig::tls},
    {"nntp-ca-file", &NewsServerConfig::caFile},
    {"nntp-user", &NewsServerConfig::user},
    {"nntp-password-command", &NewsServerConfig::passwordCommand},
    {"nntp-password-file", &NewsServerConfig::passwordFile},
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Five digits at most keep the value small: "563" goes 5, 56, 563, while "70000" passes the length
// test and fails the range. The port is written only on success.
bool parsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = uint16_t(value);
    return true;
}

// Splits host and port; port 0 means that none was given. Brackets are needed around an IPv6
// address, because its own colons could not be told from the one before the port.
bool splitServer(const std::string& server, std::string& host, uint16_t& port, std::string& error) {
    std::string portText;
    if (!server.empty() && server[0] == '[') {
        size_t close = server.find(']');
        if (close == std::string::npos || (close + 1 < server.size() && server[close + 1] != ':')) {
            error = "nntp-server " + server + " is not host, host:port or [address]:port";
            return false;
        }
        // In "[::1]:563" the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port text starts at index 6.
        host = server.substr(1, close - 1);
        if (close + 1 < server.size()) portText = server.substr(close + 2);
    } else {
        size_t colon = server.find(':');
        // Without a colon find gives npos, and substr then takes the whole text as host.
        host = server.substr(0, colon);
        if (colon != std::string::npos) portText = server.substr(colon + 1);
        if (colon != std::string::npos && server.find(':', colon + 1) != std::string::npos) {
            error = "nntp-server " + server + ": write an IPv6 address as [address]:port";
            return false;
        }
    }
    port = 0;
    // The last test catches "host:", where the port text is empty although a colon announces one.
    // An empty server fails on the host first, so back() is not reached.
    if (host.empty() || host.find_first_of(" \t/") != std::string::npos ||
        (!portText.empty() && !parsePort(portText, port)) ||
        (portText.empty() && server.back() == ':')) {
        error = "nntp-server " + server + " is not host, host:port or [address]:port";
        return false;
    }
    return true;
}

} // namespace

// Applies one configuration line. Keywords are compared without regard to case, and unknown ones
// are ignored, as the file holds other settings too.
void applyNewsServerSetting(const std::string& line, NewsServerConfig& settings) {
    LineTokenizer tokens(line);
    std::string keyword, value;
    if (!firstKeyword(tokens, keyword)) return;
    for (const StringKey& key : stringKeys) {
        if (!equalsIgnoreCase(keyword.c_str(), key.name)) continue;
        // A keyword without a value leaves the earlier setting in place.
        if (tokens.next(LineTokenizer::valueDelimiters, value)) settings.*key.field = value;
        return;
    }
    const struct {
        const char* name;
        long NewsServerConfig::*field;
        long maximum;
    } numberKeys[] = {{"fetch-limit", &NewsServerConfig::fetchLimit, 100000000},
                      {"nntp-timeout", &NewsServerConfig::timeoutSeconds, 86400}};
    for (const auto& key : numberKeys) {
        if (!equalsIgnoreCase(keyword.c_str(), key.name)) continue;
        if (!tokens.next(LineTokenizer::wordDelimiters, value)) return;
        long number = 0;
        // Nine digits fit even a 32-bit long, so the sum below cannot overflow before the maximum
        // is checked.
        bool valid = !value.empty() && value.size() <= 9;
        for (char c : value) {
            valid = valid && c >= '0' && c <= '9';
            if (valid) number = number * 10 + (c - '0');
        }
        valid = valid && number > 0 && number <= key.maximum;
        if (valid) settings.*key.field = number;
        // A bad value is noted here instead of reported, and connectionSettings later refuses to
        // go on with it.
        settings.badNumber = valid ? std::string() : std::string(key.name) + " " + value;
        return;
    }
}

void readNewsServerConfig(const std::vector<std::string>& paths, NewsServerConfig& settings) {
    for (const std::string& path : paths) {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
        // A file that cannot be opened is passed over, as neither configuration file has to exist.
        if (!file) continue;
        std::string line;
        while (readLogicalLine(file.get(), line))
            applyNewsServerSetting(line, settings);
    }
}

// Checks the settings together and fills out. On false, out may be partly filled and must not be
// used.
bool connectionSettings(const NewsServerConfig& settings, NntpSettings& out, std::string& error) {
    if (settings.server.empty()) {
        error = "no news server: set nntp-server in the configuration file";
        return false;
    }
    if (!settings.badNumber.empty()) {
        error = settings.badNumber + " is not a number from 1 on";
        return false;
    }
    if (!splitServer(settings.server, out.host, out.port, error)) return false;
    const std::string& tls = settings.tls;
    // An unset nntp-tls means yes: encryption is left off only when the setting says no.
    if (tls.empty() || equalsIgnoreCase(tls.c_str(), "yes")) {
        out.tls = NntpTls::Implicit;
    } else if (equalsIgnoreCase(tls.c_str(), "starttls")) {
        out.tls = NntpTls::StartTls;
    } else if (equalsIgnoreCase(tls.c_str(), "no")) {
        out.tls = NntpTls::None;
    } else {
        error = "nntp-tls " + tls + " is none of yes, starttls and no";
        return false;
    }
    // The largest timeout accepted from a file, 86400 seconds, gives 86400000 milliseconds and
    // fits an int.
    out.limits.timeoutMs = int(settings.timeoutSeconds * 1000);
    out.caFile = settings.caFile;
    out.user = settings.user;
    if (!settings.passwordCommand.empty() && !settings.passwordFile.empty()) {
        error = "set nntp-password-command or nntp-password-file, not both";
        return false;
    }
    bool wantsPassword = !settings.passwordCommand.empty() || !settings.passwordFile.empty();
    if (wantsPassword && out.user.empty()) {
        error = "a password is set but no nntp-user";
        return false;
    }
    // The password comes last, so no command is run for settings that are refused anyway.
    if (!settings.passwordCommand.empty())
        return passwordFromCommand(settings.passwordCommand, out.password, error);
    if (!settings.passwordFile.empty())
        return passwordFromFile(settings.passwordFile, out.password, error);
    if (!out.user.empty()) {
        error = "nntp-user is set but no password: set nntp-password-command or "
                "nntp-password-file";
        return false;
    }
    // Neither user nor password is set, which is valid: the connection is made without a login.
    return true;
}

// Uses the effective port, so leaving the port out and writing the default one give the same key.
std::string serverKey(const NntpSettings& settings) {
    return settings.host + ":" + std::to_string(effectivePort(settings));
}

// Lists the store's file first and the user's second, so the user's settings win. KELPRC replaces
// the file under home rather than adding to it.
std::vector<std::string> configurationFiles(const std::string& store, const std::string& home) {
    std::vector<std::string> files;
    if (!store.empty()) files.push_back(store + "/config");
    const char* kelprc = std::getenv("KELPRC");
    files.push_back(kelprc ? std::string(kelprc) : home + "/kelp/config");
    return files;
}
