/*
 * Runs callables on the application's thread in posting order: post appends to a mutex-guarded
 * queue and schedules drain, which takes the whole batch and runs it there.
 */
#include "poster.h"

#include <QCoreApplication>

namespace hopvane::shell {

guiPoster& guiPoster::instance() {
  static guiPoster* poster = [] {
    auto* p = new guiPoster;
    p->moveToThread(QCoreApplication::instance()->thread());
    return p;
  }();
  return *poster;
}

void guiPoster::post(QPointer<QObject> target, std::function<void()> fn) {
  post(std::move(target), std::stop_token{}, std::move(fn));
}

void guiPoster::post(QPointer<QObject> target, std::stop_token job, std::function<void()> fn) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    // A non-empty queue already has a drain on its way, so posts made before it runs share one
    // queued call.
    wake = queue_.empty();
    queue_.push_back({std::move(target), std::move(job), std::move(fn)});
  }
  if (wake) QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void guiPoster::drain() {
  // Swapped out so that callables run with the mutex free and may post again themselves.
  std::deque<Item> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  // A widget destroyed or a job stopped since the post simply drops its update.
  for (Item& item : batch)
    if (item.target && !item.job.stop_requested()) item.fn();
}

void postToGui(QPointer<QObject> target, std::function<void()> fn) {
  guiPoster::instance().post(target, std::move(fn));
}

}  // namespace hopvane::shell
