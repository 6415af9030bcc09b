#pragma once
#include <functional>

// Kills at a chosen file change. The test binary's own write(), pwrite(), rename(), unlink()
// and fsync() count the calls of a child process and send it SIGKILL at the chosen one, as a
// kill from outside at that moment would leave the files. Unarmed they just pass on.
namespace killpoints {

// Runs work in a child killed just before its n-th (from 1) rename, unlink or fsync: the
// steps by which a file change becomes lasting. True when it was killed there, false when it
// finished first.
bool runKilledAt(int n, const std::function<void()>& work);

// Runs body in a child killed right after its n-th write, pwrite, rename or unlink. True when
// the child was killed, false when body ended before its n-th change (every point has then
// been covered).
bool runKilledAfter(int n, const std::function<void()>& body);

} // namespace killpoints
