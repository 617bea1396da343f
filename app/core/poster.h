// Hands work from background threads to the GUI thread, in posting order.
//
// Callables travel in a mutex-guarded queue and only a parameterless queued
// call crosses Qt's event queue, so ThreadSanitizer sees every hand-over.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace hopvane::shell {

// Runs `destroy` on the GUI thread: at once when called there, else as soon
// as the poster drains. Without an application it runs at once.
void destroyOnGui(std::function<void()> destroy);

// Shared data that holds QPointers, for tasks to carry. A task may drop the
// last reference, but the object is destroyed on the GUI thread: Qt keeps a
// QPointer's reference counts in code ThreadSanitizer does not see, so a
// task touching them looks like a race with the widget's deletion.
template <typename T, typename... Args>
std::shared_ptr<T> makeGuiOwned(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...),
                            [](T* p) { destroyOnGui([p] { delete p; }); });
}

// A widget as tasks hold it: made and read on the GUI thread, copied and
// dropped anywhere.
using guiTarget = std::shared_ptr<const QPointer<QObject>>;
inline guiTarget bindToGui(QObject* object) {
  return makeGuiOwned<const QPointer<QObject>>(object);
}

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
  // The same for a target bound on the GUI thread; what tasks use.
  void post(guiTarget target, std::function<void()> fn);
  void post(guiTarget target, std::stop_token job, std::function<void()> fn);
  // fn runs whatever becomes of widgets and jobs (destroyOnGui).
  void postAlways(std::function<void()> fn);

  Q_INVOKABLE void drain();

  // What became of the posts so far. GUI thread. Tests read it to show that a
  // stopped command's late updates really came and were dropped.
  struct postTally {
    std::uint64_t applied = 0;
    std::uint64_t targetGone = 0;    // the widget was destroyed first
    std::uint64_t jobCancelled = 0;  // the job was cancelled first (widget alive)
  };
  const postTally& tally() const { return tally_; }

  // How long one drain runs before it yields to the event loop.
  static constexpr std::chrono::milliseconds kSlice{3};

 private:
  guiPoster() = default;
  struct queuedPost {
    guiTarget target;     // none: fn always runs
    std::stop_token job;  // a default token is never cancelled
    std::function<void()> fn;
  };
  void push(queuedPost item);
  std::mutex mutex_;
  std::deque<queuedPost> queue_;
  postTally tally_;  // GUI thread
};

// Shorthand for guiPoster::instance().post(target, fn).
void postToGui(QPointer<QObject> target, std::function<void()> fn);

}  // namespace hopvane::shell
