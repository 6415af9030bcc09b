#pragma once
#include <string>
#include <vector>

// Warnings of one run: one line each, "<program>: <where>: <what>", on stderr as they come
// (unless quiet) and kept for the caller.
class ImportLog {
  public:
    explicit ImportLog(bool echo = true, std::string program = "kelp-import")
        : echo_(echo), program_(std::move(program)) {}
    void warn(const std::string& where, const std::string& what);
    // Like warn, for a message of a file: "<file>, message <record>: <what>".
    void warnRecord(const std::string& file, long record, const std::string& what);
    // The warnings of another log, as if they were given here now.
    void add(const ImportLog& other);
    size_t count() const { return lines_.size(); }
    const std::vector<std::string>& lines() const { return lines_; }
    // Set while a progress line stands on the terminal, so a warning first clears it.
    void setProgressShown(bool shown) { progressShown_ = shown; }

  private:
    void addLine(std::string line);
    bool echo_;
    std::string program_;
    bool progressShown_ = false;
    std::vector<std::string> lines_;
};
