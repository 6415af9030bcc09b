#pragma once

// Where the store reports errors the user must see. The application connects it to the
// message box; tests install a recorder. Without a sink, reports go to the error output.
class ErrorReport {
  public:
    virtual ~ErrorReport() = default;
    virtual void showError(const char* text) = 0;
};

void setErrorReport(ErrorReport* sink);
// printf-style; the formatted text goes to the current sink.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
