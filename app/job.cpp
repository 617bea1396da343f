#include "job.h"

#include "hopvane/task.h"

namespace hopvane::shell {

namespace {
std::atomic<int> liveTasks{0};
}

int liveJobTasks() { return liveTasks.load(); }

bool jobHandle::start(std::function<void()> fn) const {
  // Counted before the start, so the count is right as soon as the handler returns.
  ++liveTasks;
  const int failed = StartTask([fn = std::move(fn)] {
    fn();
    --liveTasks;
  });
  if (failed) --liveTasks;
  return !failed;
}

}  // namespace hopvane::shell
