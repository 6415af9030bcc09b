#pragma once
#include <functional>

namespace killpoints {

// The calls a kill can come before: rename, unlink and fsync, the steps by which a file
// change becomes lasting.
// Runs `work` in a child process that is killed with SIGKILL just before its n-th (from 1)
// rename, unlink or fsync. True when it was killed there, false when it finished first.
bool runKilledAt(int n, const std::function<void()>& work);

} // namespace killpoints
