/*
 * Starts a job's background work and cancels it through one stop state, shared by the job's handle
 * and the shell's list. newJob() makes that state and records its cancel; tasks and ping groups
 * start from the handle, and stopAllJobs() cancels through the list. Failed starts come back as
 * errno values.
 */
#include "core/job.h"

#include <cerrno>
#include <cstring>

#include "core/shell_state.h"
#include "hopvane/probe/probe_engine.h"
#include "hopvane/task.h"

namespace hopvane::shell {

namespace {
std::atomic<int> liveTasks{0};
std::atomic<taskStartCheck> startCheck{nullptr};
}  // namespace

QString taskStart::failureText() const {
  return QStringLiteral("Could not start a task: %1")
      .arg(QString::fromLocal8Bit(std::strerror(error)));
}

int liveJobTasks() { return liveTasks.load(); }

int livePingTasks() { return static_cast<int>(LivePingTargets()); }

void setTaskStartCheckForTesting(taskStartCheck check) { startCheck = check; }

// A cancel does not end fn by itself: fn has to watch the handle's stop or running.
taskStart jobHandle::start(std::function<void()> fn) const {
  if (const taskStartCheck check = startCheck.load()) {
    if (const int error = check(); error != 0) return {error};
  }
  // Counted before the start, so the count is right as soon as the handler returns.
  ++liveTasks;
  const int failed = StartTask([fn = std::move(fn)] {
    fn();
    --liveTasks;
  });
  // The lambda never ran, so its own decrement did not happen.
  if (failed) --liveTasks;
  return {failed};
}

taskStart jobHandle::startPings(std::vector<std::optional<IpAddress>> targets,
                                PingSink sink) const {
  if (const taskStartCheck check = startCheck.load()) {
    if (const int error = check(); error != 0) return {error};
  }
  if (StartPingGroupWithUnaddressed(std::move(targets), stop, std::move(sink))) return {};
  // An error of 0 would read as started, hence EAGAIN.
  return {errno != 0 ? errno : EAGAIN};
}

jobHandle newJob(shellState& s) {
  std::stop_source source;
  // request_stop is thread-safe and idempotent: a second call does nothing.
  std::function<void()> cancel = [source]() mutable { source.request_stop(); };
  s.jobs.push_back(cancel);
  return {source.get_token(), std::move(cancel), s.running, bindToGui(s.window), &s};
}

void stopAllJobs(shellState& s) {
  for (auto& cancel : s.jobs) cancel();
  s.jobs.clear();
}

jobHandle replaceJobs(shellState& s) {
  stopAllJobs(s);
  s.running->store(false);
  jobHandle job = newJob(s);
  // Old tasks share this flag and may see it set again; their token stays stopped.
  s.running->store(true);
  return job;
}

void stopJobsAndRunning(shellState& s) {
  stopAllJobs(s);
  s.running->store(false);
}

}  // namespace hopvane::shell
