#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/import_log.h"

// What one run of kelp-fetch does.
struct FetchOptions {
    std::string store;                    // KELP
    std::string home;                     // HOME
    std::vector<std::string> configFiles; // read in order, later ones winning
    bool progress = true;                 // a progress line when stderr is a terminal
    std::function<bool()> stopRequested;  // set by a signal: end the run at the next article
    size_t batchSize = 200;               // articles filed between two commits
    int64_t now = -1;                     // the current time; -1: the clock
};

struct FetchSummary {
    size_t articles = 0, duplicates = 0, skipped = 0, groups = 0, newGroups = 0;
    bool noNewsrc = false;
};

// Brings the new articles of the subscribed groups into the store. False, with the reason,
// when the run could not be finished; what was filed until then stays filed and the state
// says so, so that the next run goes on from there.
bool runFetch(const FetchOptions& options, ImportLog& log, FetchSummary& summary,
              std::string& error);

// "fetched N articles in G groups, D duplicates skipped, K new groups".
std::string fetchSummaryLine(const FetchSummary& summary);

// HOME/kelp/fetch-state.
std::string fetchStatePath(const std::string& home);
