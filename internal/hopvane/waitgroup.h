// Counts outstanding tasks; wait() returns once every added task is done.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace hopvane {

class WaitGroup {
 public:
  void Add(int n = 1) {
    std::lock_guard lock(mutex_);
    count_ += n;
    if (count_ <= 0) zero_.notify_all();
  }
  void Done() { Add(-1); }

  void Wait() { Wait(std::stop_token{}); }

  // False when the token was cancelled before the count reached zero.
  bool Wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++waiting_;  // seen by others only while the wait has let go of the lock
    const bool done = zero_.wait(lock, stop, [&] { return count_ <= 0; });
    --waiting_;
    return done;
  }

  // Callers blocked in wait() now, for tests that must know one waits.
  int Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any zero_;
  int count_ = 0;
  int waiting_ = 0;
};

}  // namespace hopvane
