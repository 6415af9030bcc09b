#pragma once
#include <string>

struct MessageStore;
struct UserProfile;

// The value of a required root variable, or null after writing
// "Must set environment variable NAME\n" on the error output. An empty value counts as unset.
const char* requireEnvironment(const char* name);

// Creates a directory (0700) when nothing exists at the path; a failure is left for the later
// use of the directory to report.
void createDirectoryIfMissing(const std::string& path);

// The store root with its index and news directories, created where missing, and the groups
// of its active file.
void setUpMessageStore(MessageStore& store, const char* root);

// HOME/kelp, HOME/mail and HOME/news, created where missing; HOME/replies is only recorded.
void setUpUserArea(UserProfile& profile, const char* home);
