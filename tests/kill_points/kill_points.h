#pragma once
#include <functional>

// Kills at a chosen file change: the test binary's own write(), pwrite(), rename() and unlink()
// count the changes of a child process and send it SIGKILL right after the nth one, as a kill
// from outside at that moment would leave the files.

// Runs body in a child process killed right after its nth file change. True when the child was
// killed, false when body ended before its nth change (every point has then been covered).
bool runKilledAfter(int n, const std::function<void()>& body);
