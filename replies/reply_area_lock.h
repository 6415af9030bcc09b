#pragma once
#include <string>

// Held while the reply area's files are appended to, moved or settled: another running kelp
// then never sees a move half done, nor appends to a file that is being moved away. An
// exclusive flock on the replies directory; taken again by the same process it nests, and
// without the directory it holds nothing.
class ReplyAreaLock {
  public:
    explicit ReplyAreaLock(const std::string& directory);
    ~ReplyAreaLock();
    ReplyAreaLock(const ReplyAreaLock&) = delete;
    ReplyAreaLock& operator=(const ReplyAreaLock&) = delete;

  private:
    bool outermost_ = false;
};
