#pragma once
#include <string>
#include <vector>

#include "replies/reply_packet.h"
#include "tests/online/fetch_home.h"

namespace onlinetest {

// A Kelp user with messages waiting in the reply packet, as kelp's own packing code leaves
// them, and kelp-send run for them.
class SendHome {
  public:
    FetchHome user; // the home and the store, kelp-fetch for what comes back

    // HOME/kelp/config: the reply setting, then the lines.
    void configure(const std::vector<std::string>& lines);
    ReplyArea area() const;
    // Adds a message to the reply area's file of the kind ("mail" or "news").
    void queue(const std::string& kind, const std::string& text);
    // Packs the reply area into the reply packet, as kelp does at exit.
    bool pack();
    // The texts of the kind's messages in the reply packet, in order.
    std::vector<std::string> queued(const std::string& kind) const;
    // The kind's packet message file as it is in the packet.
    std::string packetBytes(const std::string& kind) const;
    bool packetExists() const;

    RunResult send(const std::vector<std::string>& arguments = {});
};

// Runs the program (arguments[0], a path) with only the environment given and PATH, and
// collects its output.
RunResult runProgramWith(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment);

} // namespace onlinetest
