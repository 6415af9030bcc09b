#include "ui/headless_backend.h"

#include "ui/keys.h"

void HeadlessBackend::present(const CellGrid&, ScreenCursor cursor) {
    ++presents_;
    cursor_ = cursor;
}

int HeadlessBackend::waitKey() {
    if (keys_.empty()) {
        ++overruns_;
        return KEY_ESC;
    }
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

void HeadlessBackend::pushKeys(std::initializer_list<int> keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void HeadlessBackend::pushText(const char* text) {
    for (; *text; ++text)
        keys_.push_back(static_cast<unsigned char>(*text));
}
