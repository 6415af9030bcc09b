/*
 * Runs the program from its arguments to an exit status. Options come first, then the environment
 * and the storage set up from it, the configuration, the session lock and the screen; after that
 * come the first screen and the packing of replies. A set-up step that fails returns status 1 at
 * once, so each later step can count on the earlier ones.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/configuration.h"
#include "app/directories.h"
#include "app/globals.h"
#include "app/options.h"
#include "app/out_of_memory.h"
#include "app/program_actions.h"
#include "app/screen_session.h"
#include "app/session_lock.h"
#include "app/session_steps.h"
#include "news/session_state.h"
#include "store/error_report.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "ui/console.h"
#include "ui/palette.h"

namespace {

// An empty optional variable counts as unset.
const char* optionalEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool readStartupConfiguration() {
    SettingsTarget target{programProfile(), programStore(), *currentPalette, quotePrefix};
    // A non-null result is the name of the variable that must be set, and it ends the run.
    const char* missing =
        readConfiguration(target, optionalEnvironment("KELPRC"), optionalEnvironment("EDITOR"));
    if (!missing) return true;
    std::fprintf(stderr, "Must set %s\n", missing);
    return false;
}

} // namespace

int runKelp(int argc, const char* const* argv) {
    installOutOfMemoryHandler();
    std::srand(unsigned(std::time(nullptr)));

    StartOptions options;
    std::string message;
    if (!parseOptions(argc, argv, options, message)) {
        std::fputs(message.c_str(), stderr);
        return 1;
    }
    // Help and version are answered before KELP and HOME are asked for, so they work with neither
    // set.
    if (options.request != StartRequest::run) {
        std::fputs((options.request == StartRequest::help ? usageText() : versionText()).c_str(),
                   stdout);
        return 0;
    }
    session.columnSeparator = options.columnSeparator;

    const char* root = requireEnvironment("KELP");
    if (!root) return 1;
    setUpMessageStore(programStore(), root);

    const char* home = requireEnvironment("HOME");
    if (!home) return 1;
    setUpUserArea(programProfile(), home);

    chooseScreenPalette();
    if (!readStartupConfiguration()) return 1;
    // A local of runKelp, so the lock is still held while the first screen runs and the replies
    // are packed.
    SessionLock sessionLock(programProfile());
    if (!bringUpScreen(argv[0])) return 1;
    programProfile().utf8Terminal = unicodeKeys();

    installProgramActions();
    paintStartScreen();
    showStartMailNotice();
    runFirstScreen(options.firstScreen);
    // The result is kept until the end so that the screen is shut down whether or not the packet
    // was made.
    bool packed = packRepliesAtExit();
    shutDownScreen();
    endAsTerminatedIfAsked();
    // An error that could only go to the error output, or a packet that was not made, is a
    // failed run.
    return packed && !errorsWentToErrorOutput() ? 0 : 1;
}
