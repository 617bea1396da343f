// What a command's background tasks may hold of it: its cancellation, the
// shared running flag, and a way back to the GUI thread. Never the shell
// state itself, which a task may outlive.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

#include "poster.h"

namespace hopvane::shell {

struct shellState;

// Tasks started through a job handle that are still running, over all jobs.
int liveJobTasks();

struct jobHandle {
  std::stop_token stop;
  std::function<void()> cancel;  // idempotent, any thread
  std::shared_ptr<std::atomic<bool>> running;
  guiTarget window;  // the shell lives exactly as long as its window
  shellState* shell = nullptr;  // dereferenced on the GUI thread only

  // Any thread. fn runs on the GUI thread, in posting order, unless the job
  // has been cancelled or target destroyed by then.
  void post(guiTarget target, std::function<void()> fn) const {
    guiPoster::instance().post(std::move(target), stop, std::move(fn));
  }
  // Runs fn on a task of its own; false when no thread could be made.
  bool start(std::function<void()> fn) const;
  // The same for a change that needs the shell (a view switch, a new bar).
  void postToShell(std::function<void(shellState&)> fn) const {
    shellState* s = shell;
    post(window, [s, fn = std::move(fn)] { fn(*s); });
  }
};

}  // namespace hopvane::shell
