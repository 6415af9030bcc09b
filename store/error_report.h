#pragma once

// Where the store reports errors the user must see. The application connects it to the
// message box; tests install a recorder. Without a sink, reports go to the error output.
class ErrorReport {
  public:
    virtual ~ErrorReport() = default;
    virtual void showError(const char* text) = 0;
    // Things the user should know that are not errors (a notice with " OK "); a sink without
    // a notice of its own shows them as errors.
    virtual void showNotice(const char* text) { showError(text); }
};

void setErrorReport(ErrorReport* sink);
// An error went to the error output (no sink was set): the program then ends with status 1.
bool errorsWentToErrorOutput();
// printf-style; the formatted text goes to the current sink.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reportNotice(const char* text);
