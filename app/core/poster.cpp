#include "core/poster.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <iterator>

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
  post(makeGuiOwned<const QPointer<QObject>>(std::move(target)), std::move(job), std::move(fn));
}

void guiPoster::post(guiTarget target, std::function<void()> fn) {
  post(std::move(target), std::stop_token{}, std::move(fn));
}

void guiPoster::post(guiTarget target, std::stop_token job, std::function<void()> fn) {
  // A target that was never bound counts as gone, not as "always".
  if (!target) target = std::make_shared<const QPointer<QObject>>();
  push({std::move(target), std::move(job), std::move(fn)});
}

void guiPoster::postAlways(std::function<void()> fn) { push({nullptr, {}, std::move(fn)}); }

void guiPoster::push(queuedPost item) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    wake = queue_.empty();
    queue_.push_back(std::move(item));
  }
  if (wake) QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void guiPoster::drain() {
  std::deque<queuedPost> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  // A thousand ping tasks can post at the same moment: run what fits into a
  // short slice, then let input and painting in before the rest.
  const auto until = std::chrono::steady_clock::now() + kSlice;
  while (!batch.empty()) {
    queuedPost item = std::move(batch.front());
    batch.pop_front();
    // A widget destroyed or a job stopped since the post simply drops its update.
    if (!item.target) {
      item.fn();
    } else if (!*item.target) {
      ++tally_.targetGone;
    } else if (item.job.stop_requested()) {
      ++tally_.jobCancelled;
    } else {
      ++tally_.applied;
      item.fn();
    }
    if (!batch.empty() && std::chrono::steady_clock::now() >= until) {
      bool wake;
      {
        std::lock_guard lock(mutex_);
        // Still ahead of whatever was posted meanwhile.
        wake = queue_.empty();
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()),
                      std::make_move_iterator(batch.end()));
      }
      if (wake) QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
      return;
    }
  }
}

void destroyOnGui(std::function<void()> destroy) {
  if (QCoreApplication::instance() == nullptr ||
      QThread::currentThread() == guiPoster::instance().thread()) {
    destroy();
    return;
  }
  guiPoster::instance().postAlways(std::move(destroy));
}

void postToGui(QPointer<QObject> target, std::function<void()> fn) {
  guiPoster::instance().post(target, std::move(fn));
}

}  // namespace hopvane::shell
