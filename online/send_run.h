#pragma once
#include <functional>
#include <string>
#include <vector>

// What one run of kelp-send does.
struct SendOptions {
    std::string home;                     // HOME
    std::vector<std::string> configFiles; // read in order, later ones winning
    bool dryRun = false;                  // list what would be sent, send nothing
};

struct SendSummary {
    size_t mail = 0, news = 0; // accepted (or, in a dry run, listed)
    size_t kept = 0;           // refused or failed: still queued
    size_t earlier = 0;        // accepted by a run that was stopped before it took them out
};

// One line per message: ok for an accepted or listed one, else for one that stays queued.
using SendReport = std::function<void(bool ok, const std::string& line)>;

// Sends the queued mail through the sendmail program and posts the queued news to the news
// server; a message leaves the reply packet only once it was accepted. False, with the
// reason, when the run could not be finished; nothing accepted is then sent again later.
bool runSend(const SendOptions& options, const SendReport& report, SendSummary& summary,
             std::string& error);

// "sent 2 mails and 1 article, 1 kept for the next run", or for a dry run what it found.
std::string sendSummaryLine(const SendSummary& summary, bool dryRun);

// HOME/kelp/send-journal.
std::string sendJournalPath(const std::string& home);
