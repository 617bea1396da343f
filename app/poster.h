// Hands work from background threads to the GUI thread, in posting order.
//
// Callables travel in a mutex-guarded queue and only a parameterless queued
// call crosses Qt's event queue, so ThreadSanitizer sees every hand-over.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace hopvane::shell {

class guiPoster : public QObject {
  Q_OBJECT
 public:
  // The one poster; created on the GUI thread by the first call, never destroyed,
  // so a task that outlives every widget can still post safely.
  static guiPoster& instance();

  // Any thread. fn runs on the GUI thread only if target still exists then.
  // Make the QPointer on the GUI thread (where the widget is known to live)
  // and hand copies of it to the task.
  void post(QPointer<QObject> target, std::function<void()> fn);
  // As above, and fn is also dropped when `job` has been cancelled by the time
  // it would run: a stopped command never changes the window afterwards.
  void post(QPointer<QObject> target, std::stop_token job, std::function<void()> fn);

  Q_INVOKABLE void drain();

  // How long one drain runs before it yields to the event loop.
  static constexpr std::chrono::milliseconds kSlice{3};

 private:
  guiPoster() = default;
  struct Item {
    QPointer<QObject> target;
    std::stop_token job;  // a default token is never cancelled
    std::function<void()> fn;
  };
  std::mutex mutex_;
  std::deque<Item> queue_;
};

// Shorthand for guiPoster::instance().post(target, fn).
void postToGui(QPointer<QObject> target, std::function<void()> fn);

}  // namespace hopvane::shell
