// A FIFO queue between tasks, with an optional bound.
//
// capacity 0 is unbuffered: a send returns only once a receiver has taken
// the item. Receive() gives items in sending order, std::nullopt once the
// channel is closed and drained, or when the caller's token is cancelled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace hopvane {

template <typename T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits while the queue is full. A send on a closed channel drops the item.
  void Send(T value) { Send(std::move(value), std::stop_token{}); }

  // As Send(T), but gives up when the token is cancelled first. True when the
  // item was queued (or, unbuffered, taken by a receiver).
  bool Send(T value, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // An unbuffered channel still parks one item while its sender waits.
    const std::size_t room = capacity_ == 0 ? 1 : capacity_;
    if (!Wait(lock, stop, [&] { return closed_ || queue_.size() < room; })) return false;
    if (closed_) return false;
    queue_.push_back(std::move(value));
    const std::uint64_t ticket = ++pushed_;
    changed_.notify_all();
    if (capacity_ != 0) return true;

    if (Wait(lock, stop, [&] { return taken_ >= ticket || closed_; }) && taken_ >= ticket)
      return true;
    // Cancelled or closed before any receiver took it: take the item back.
    if (taken_ < ticket && !queue_.empty()) {
      queue_.pop_back();
      --pushed_;
      changed_.notify_all();
    }
    return taken_ >= ticket;
  }

  // Cancellation wins over a ready item.
  std::optional<T> Receive(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (stop.stop_requested()) return std::nullopt;
    if (!Wait(lock, stop, [&] { return !queue_.empty() || closed_; })) return std::nullopt;
    if (stop.stop_requested() || queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    ++taken_;
    changed_.notify_all();
    return value;
  }

  // Receivers drain what is queued, then get std::nullopt.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Callers blocked in Send() or Receive() now, for tests that must know a
  // caller waits before they act.
  std::size_t Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  // A caller is counted only while it has let go of the lock to wait.
  template <typename Ready>
  bool Wait(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Ready ready) {
    ++waiting_;
    const bool result = changed_.wait(lock, stop, ready);
    --waiting_;
    return result;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<T> queue_;
  std::uint64_t pushed_ = 0;  // items ever queued (minus those taken back)
  std::uint64_t taken_ = 0;   // items ever received
  std::size_t waiting_ = 0;
  bool closed_ = false;
};

}  // namespace hopvane
