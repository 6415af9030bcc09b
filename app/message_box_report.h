#pragma once
#include "store/error_report.h"

// The store's reports while the screen is up: errors in the red Error box, notices in a box
// with " OK ".
class MessageBoxReport : public ErrorReport {
  public:
    void showError(const char* text) override;
    void showNotice(const char* text) override;
};
