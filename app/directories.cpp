/*
 * Checks required environment variables and lays out the directories of the message store and of
 * the user. Each path is recorded before its directory is created, so the fields are set even when
 * creation fails. Loading the active file comes last in the store's set-up.
 */
#include "app/directories.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "foundation/text_util.h"
#include "store/message_store.h"
#include "store/user_profile.h"

const char* requireEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    std::fprintf(stderr, "Must set environment variable %s\n", name);
    return nullptr;
}

void createDirectoryIfMissing(const std::string& path) {
    struct stat status;
    // Anything at the path counts as existing, even a plain file, and mkdir is then not tried.
    if (::stat(path.c_str(), &status) == 0) return;
    ::mkdir(path.c_str(), 0700);
}

void setUpMessageStore(MessageStore& store, const char* root) {
    store.root = root;
    // The root has to come before its subdirectories, because mkdir makes no missing parents.
    createDirectoryIfMissing(store.root);
    store.indexDir = joinPath(store.root, "index");
    createDirectoryIfMissing(store.indexDir);
    store.newsDir = joinPath(store.root, "news");
    createDirectoryIfMissing(store.newsDir);
    store.newsgroups.load(joinPath(store.root, "active"));
}

void setUpUserArea(UserProfile& profile, const char* home) {
    profile.home = home;
    profile.programDir = joinPath(profile.home, "kelp");
    createDirectoryIfMissing(profile.programDir);
    profile.mailDir = joinPath(profile.home, "mail");
    createDirectoryIfMissing(profile.mailDir);
    profile.newsDir = joinPath(profile.home, "news");
    createDirectoryIfMissing(profile.newsDir);
    profile.repliesDir = joinPath(profile.home, "replies");
}
