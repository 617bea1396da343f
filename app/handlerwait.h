// Lets a tap handler wait for background work while the window keeps drawing.
//
// The nested loop holds back user input (clicks, keys) until it returns; Qt
// then delivers those taps in order, after the handler has finished.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <optional>
#include <thread>
#include <type_traits>

#include "poster.h"
#include "startup.h"

namespace hopvane::shell {

// True while some handler waits; the width ticker leaves content alone then.
bool handlerIsWaiting();

namespace detail {
void enterHandlerWait();
void leaveHandlerWait();
}  // namespace detail

// Runs work() on a thread of its own and returns its result.
template <typename Work>
std::invoke_result_t<Work> waitInHandler(Work work) {
  using Result = std::invoke_result_t<Work>;
  std::optional<Result> result;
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
  detail::enterHandlerWait();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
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
