// Lets a tap handler wait for background work while the window keeps drawing.
//
// User input made during the wait is held back and delivered in order after
// the handler has finished, with one exception that cannot wait: a tap on the
// waiting command's stop button, or its shortcut, cancels the work at once
// (the tap itself is still delivered afterwards, in its place).
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <functional>
#include <optional>
#include <thread>
#include <type_traits>

#include "core/poster.h"
#include "core/process.h"

namespace hopvane::shell {

// True while some handler waits; the width ticker leaves content alone then.
bool handlerIsWaiting();

// What a tap on `button` during the wait does at once: `cancel`, which must
// make the work return soon. GUI thread.
struct waitStop {
  QPointer<QAbstractButton> button;
  std::function<void()> cancel;
};

namespace detail {
void enterHandlerWait(const waitStop& stop);
void leaveHandlerWait();
}  // namespace detail

// Runs work() on a thread of its own and returns its result.
template <typename Work>
std::invoke_result_t<Work> waitInHandler(Work work, const waitStop& stop = {}) {
  using resultType = std::invoke_result_t<Work>;
  std::optional<resultType> result;
  bool finished = false;  // written by the worker before its post, read after the loop
  QEventLoop loop;
  QPointer<QObject> loopGuard(&loop);
  std::thread worker([&result, &finished, &work, loopGuard] {
    result.emplace(work());
    postToGui(loopGuard, [&finished, loopGuard] {
      finished = true;
      qobject_cast<QEventLoop*>(loopGuard.data())->quit();
    });
  });
  // Input is held by the wait's own filter rather than by
  // ExcludeUserInputEvents, which under xcb keeps it out of sight altogether.
  detail::enterHandlerWait(stop);
  loop.exec();
  if (!finished) {
    // Only an application exit (the window was closed) ends the loop early:
    // the process ends at once, as at every exit, without waiting for the work.
    endProcess(0);
  }
  detail::leaveHandlerWait();
  worker.join();
  return std::move(*result);
}

}  // namespace hopvane::shell
