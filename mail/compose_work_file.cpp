/*
 * Opens a work file for writing, tells the user when creating or finishing it fails, and writes
 * its From line.
 */
#include "mail/compose_work_file.h"

#include "replies/record_file.h"
#include "store/error_report.h"
#include "store/user_profile.h"

WorkFile::WorkFile(std::string path) : path_(std::move(path)), file_(openPrivate(path_, "w")) {
    if (!file_) reportError("Cannot write file %s", path_.c_str());
}

bool WorkFile::close() {
    if (!file_) return false;
    bool failed = std::ferror(file_.get()) != 0;
    // fclose flushes the last buffered bytes and can fail itself, so its result counts too.
    // release() gives up the handle first, which prevents a second close.
    failed = std::fclose(file_.release()) != 0 || failed;
    if (failed) reportError("Cannot write file %s", path_.c_str());
    return !failed;
}

void writeFromLine(std::FILE* out, const UserProfile& profile) {
    std::fprintf(out, "From: %s@%s (%s)\n", profile.user.value_or("").c_str(),
                 profile.host.value_or("").c_str(), profile.name.value_or("").c_str());
}
