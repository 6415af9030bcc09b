#pragma once
#include <set>
#include <string>
#include <string_view>

// The digest a message is known by in the journal: SHA-256 of its kind and text, in hex.
std::string messageDigest(std::string_view kind, std::string_view text);

// The messages that were accepted but may still be in the reply area: a run killed before it
// took them out must not send them again. One digest a line; each is on disk before the run
// goes on to the next message. The file is the owner's only.
class SendJournal {
  public:
    explicit SendJournal(std::string path) : path_(std::move(path)) {}

    // A missing journal is an empty one; lines that are no digest (a write cut short) are
    // ignored.
    bool load(std::string& error);
    bool contains(const std::string& digest) const { return digests_.count(digest) > 0; }
    // Appends the digest and flushes it to disk.
    bool record(const std::string& digest, std::string& error);
    // Once the reply area no longer holds what it lists.
    bool clear(std::string& error);
    bool empty() const { return digests_.empty(); }

  private:
    std::string path_;
    std::set<std::string> digests_;
    bool endsInsideLine_ = false;
};
