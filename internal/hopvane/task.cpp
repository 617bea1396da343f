#include "hopvane/task.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>

namespace hopvane {
namespace {

void* RunTask(void* raw) {
  const std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(raw));
  (*fn)();
  return nullptr;
}

}  // namespace

int StartTask(std::function<void()> fn, std::size_t stackSize) {
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  pthread_attr_t attr;
  if (const int err = pthread_attr_init(&attr); err != 0) return err;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, stackSize);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, RunTask, owned.get());
  pthread_attr_destroy(&attr);
  if (err == 0) owned.release();  // the thread owns it now
  return err;
}

// A thousand ping tasks pause once a second each. A condition variable costs
// two system calls per pause (glibc marks the mutex it takes back after the
// wait as contended, so the unlock enters the kernel too); waiting on a futex
// word directly costs one, and the stop callback wakes it.
bool PauseFor(std::stop_token stop, std::chrono::nanoseconds duration) {
  std::atomic<std::uint32_t> stopped{0};
  const std::stop_callback wake(stop, [&stopped] {
    stopped.store(1, std::memory_order_release);
    syscall(SYS_futex, &stopped, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  });
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto total = std::max<std::int64_t>(0, duration.count()) + deadline.tv_nsec;
  deadline.tv_sec += static_cast<time_t>(total / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(total % 1'000'000'000);
  while (stopped.load(std::memory_order_acquire) == 0) {
    // Absolute on the monotonic clock, so a wake that was not ours (or a
    // signal) does not restart the whole pause.
    const long waited = syscall(SYS_futex, &stopped, FUTEX_WAIT_BITSET_PRIVATE, 0, &deadline,
                                nullptr, FUTEX_BITSET_MATCH_ANY);
    if (waited != 0 && errno == ETIMEDOUT) break;
  }
  return !stop.stop_requested();
}

}  // namespace hopvane
