#pragma once
#include <string>
#include <vector>

#include "net/nntp_client.h"

// The news-server settings of the configuration file, as written there; kelp-fetch and
// anything else that talks to the server read them the same way.
struct NewsServerConfig {
    std::string server; // nntp-server: host, host:port or [v6-address]:port
    std::string tls;    // nntp-tls: yes, starttls or no; empty means yes
    std::string caFile; // nntp-ca-file
    std::string user;   // nntp-user
    std::string passwordCommand, passwordFile;
    long fetchLimit = 500;
    long timeoutSeconds = 60; // nntp-timeout: the longest wait for the server
    std::string badNumber;    // "key value" of a number setting that is no positive number
};

// Applies one logical line of a configuration file; lines of other keys are left alone.
void applyNewsServerSetting(const std::string& line, NewsServerConfig& settings);
// Reads the files in order (a missing one is skipped), the later ones winning.
void readNewsServerConfig(const std::vector<std::string>& paths, NewsServerConfig& settings);
// The configuration files kelp reads, in its order: the store's (when a store is named), then
// $KELPRC or HOME/kelp/config.
std::vector<std::string> configurationFiles(const std::string& store, const std::string& home);

// The connection the settings ask for, the password fetched. False with a one-line reason
// for a missing or malformed setting or a password that cannot be had.
bool connectionSettings(const NewsServerConfig& settings, NntpSettings& out, std::string& error);
// "host:port" of the settings, the name the fetch state keeps the server under.
std::string serverKey(const NntpSettings& settings);
