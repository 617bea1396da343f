// Jobs: the work one command run starts in the background. The shell keeps
// a list of the running jobs' cancellations (BACK, STOP/BACK and every new
// continuous command stop them all); each task of a job holds a handle with
// its cancellation, the shared running flag and a way back to the GUI
// thread, and reaches the shell state only through a post.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/poster.h"
#include "hopvane/ip_address.h"
#include "hopvane/probe/probe_engine.h"

namespace hopvane::shell {

struct shellState;

// Whether a task started; a thread that could not be made says why.
struct taskStart {
  int error = 0;  // errno of the failed start, 0 when it started
  explicit operator bool() const { return error == 0; }
  // The line a view shows where the task's result would have been.
  QString failureText() const;
};

struct jobHandle {
  std::stop_token stop;
  std::function<void()> cancel;  // idempotent, any thread
  std::shared_ptr<std::atomic<bool>> running;
  guiTarget window;             // the shell lives exactly as long as its window
  shellState* shell = nullptr;  // dereferenced on the GUI thread only

  // Any thread. fn runs on the GUI thread, in posting order, unless the job
  // has been cancelled or target destroyed by then.
  void post(guiTarget target, std::function<void()> fn) const {
    guiPoster::instance().post(std::move(target), stop, std::move(fn));
  }
  // Runs fn on a task of its own; when no thread could be made, fn is
  // dropped and the caller must show the failure.
  [[nodiscard]] taskStart start(std::function<void()> fn) const;
  // Starts a group of the probe engine for a view, cancelled with the job;
  // fails as start() does.
  [[nodiscard]] taskStart startPings(std::vector<std::optional<IpAddress>> targets,
                                     PingSink sink) const;
  // The same for a change that needs the shell (a view switch, a new bar).
  void postToShell(std::function<void(shellState&)> fn) const {
    shellState* s = shell;
    post(window, [s, fn = std::move(fn)] { fn(*s); });
  }
};

// A new job recorded in the job list, as a handle its tasks can keep.
jobHandle newJob(shellState& s);
// Cancels every recorded job in list order, then empties the list.
void stopAllJobs(shellState& s);
// The opening of the continuous commands: every recorded job stopped and a
// new one recorded, with the running flag cleared in between.
jobHandle replaceJobs(shellState& s);
// STOP/BACK's part: every job stopped and the running flag cleared after
// the last cancel (a task stops on whichever it notices first).
void stopJobsAndRunning(shellState& s);

// Tasks started through a job handle that are still running, over all jobs.
int liveJobTasks();
// Targets the probe engine pings for the views now, over all jobs: the count
// drops within moments of a job's cancellation.
int livePingTasks();

// Tests make task starts fail: before each start the check returns the
// errno to fail with, or 0 to start as usual; nullptr removes it.
using taskStartCheck = int (*)();
void setTaskStartCheckForTesting(taskStartCheck check);

}  // namespace hopvane::shell
