#pragma once
#include <string>
#include <vector>

#include "store/message_store.h"

// The settings kelp-send needs besides the news server's, read from the same files as kelp
// reads, the later ones winning.
struct SendConfig {
    std::string reply;                                  // the reply packet
    std::string sendmail = "/usr/sbin/sendmail -oi -t"; // program and its arguments
    std::string compress = MessageStore().compress;
    std::string uncompress = MessageStore().uncompress;
};

void applySendSetting(const std::string& line, SendConfig& config);
void readSendConfig(const std::vector<std::string>& paths, SendConfig& config);
