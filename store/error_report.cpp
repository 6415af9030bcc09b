/*
 * Formats store errors and passes them, like notices, to one process-wide sink, or to stderr while
 * none is set. Only errors printed there set wroteErrors, which nothing clears again.
 */
#include "store/error_report.h"

#include <cstdarg>
#include <cstdio>

static ErrorReport* currentSink = nullptr;
static bool wroteErrors = false;

void setErrorReport(ErrorReport* sink) {
    currentSink = sink;
}

void reportError(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (currentSink) {
        currentSink->showError(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
        wroteErrors = true;
    }
}

bool errorsWentToErrorOutput() {
    return wroteErrors;
}

void reportNotice(const char* text) {
    if (currentSink)
        currentSink->showNotice(text);
    else
        std::fprintf(stderr, "%s\n", text);
}
