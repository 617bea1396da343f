#include "hopvane/task.h"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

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

bool PauseFor(std::stop_token stop, std::chrono::nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace hopvane
