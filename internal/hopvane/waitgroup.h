// Counts outstanding tasks; wait() returns once every added task is done.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace hopvane {

class WaitGroup {
 public:
  void add(int n = 1) {
    std::lock_guard lock(mutex_);
    count_ += n;
    if (count_ <= 0) zero_.notify_all();
  }
  void done() { add(-1); }

  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [&] { return count_ <= 0; });
  }

  // False when the token was cancelled before the count reached zero.
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return zero_.wait(lock, stop, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any zero_;
  int count_ = 0;
};

}  // namespace hopvane
