// Counts the shell's background tasks that have not ended yet.
//
// A task holds a ticket from the moment it is made on the GUI thread until
// its thread function returns. Once none is held, no task can post anything
// more: what a test then finds in the window stays.
#pragma once

#include <atomic>
#include <utility>

namespace hopvane::shell {

class taskTicket {
 public:
  taskTicket() noexcept { held().fetch_add(1); }
  taskTicket(taskTicket&& other) noexcept : valid_(std::exchange(other.valid_, false)) {}
  taskTicket(const taskTicket&) = delete;
  taskTicket& operator=(const taskTicket&) = delete;
  taskTicket& operator=(taskTicket&&) = delete;
  ~taskTicket() {
    if (valid_) held().fetch_sub(1);
  }

  // Tickets held now, by tasks made and not yet ended.
  static int running() { return held().load(); }

 private:
  static std::atomic<int>& held() {
    static std::atomic<int> count{0};
    return count;
  }
  bool valid_ = true;
};

}  // namespace hopvane::shell
