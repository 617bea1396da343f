// The echo probes of the process on one thread: the schedule of every
// group, one socket per family, the deadlines, and the sinks. Its sockets
// and clocks come from a ProbeIo, so tests drive it with fakes, one Step at
// a time; the process's one engine (probe_engine.cpp) runs Step in its
// thread, waiting on the sockets in between.
//
// A turn of the thread:
//   read the sockets (a few batches at most)  ─ judge the replies
//   the reply filter on or off, by the kernel's drops
//   end the stopped groups ─ judge the deadlines passed ─ send the probes due
//   (a bounded number, and only while the socket takes them) ─ hand the
//   events to the sinks ─ say when to run next
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/probe/echo_demux.h"
#include "hopvane/probe/ping_schedule.h"
#include "hopvane/probe/ping_sink.h"
#include "hopvane/probe/probe_io.h"
#include "hopvane/wire/icmp_socket.h"

namespace hopvane::probe {

inline constexpr auto kEchoWait = std::chrono::seconds(4);
// Replies read per socket in one turn at most: a flood of ICMP to this host
// cannot keep the thread from its sends and deadlines.
inline constexpr std::size_t kReadBatchesPerTurn = 4;
// Probes sent in one turn at most; the rest go in the next turn, after the
// replies that came meanwhile are read. Replies to a burst arrive while it
// is still being sent (on a fast link, within the send itself): with reads
// between the slices the kernel's queue never holds more than a slice.
// Sending everything due at once, after a stall of a few hundred ms, lost
// hundreds of replies in a stock desktop's 400-reply queue; in slices it
// loses none (bench/README.md, "Local trouble"), without a reader thread
// of its own, which would cost a wake-up of this thread per read.
inline constexpr std::size_t kSendsPerTurn = 64;
// While the kernel drops replies on a socket, a filter keeps foreign echo
// replies out of its queue (reply_filter.h); it goes off once neither a
// drop nor a foreign reply of the filter's sample came for this long.
// Drops back soon after it went off (a flood too thin for the sample)
// double the time, up to the most; each time it goes off under a flood,
// some of our replies drown before it is back.
inline constexpr auto kReplyFilterHold = std::chrono::seconds(10);
inline constexpr auto kReplyFilterHoldMax = std::chrono::seconds(320);

// What the thread learned from its last wait.
struct Readiness {
  std::array<bool, 2> readable{};  // per family: IPv4, IPv6
  std::array<bool, 2> writable{};
  std::array<bool, 2> failed{};  // a socket error is pending
};

// What the thread waits for next: a moment, and per family whether to wait
// for the socket to be readable or writable.
struct Wakeup {
  std::optional<Clock::time_point> at;  // none: only a socket or Wake
  std::array<int, 2> fd{-1, -1};        // per family, -1 when closed
  std::array<bool, 2> read{};
  std::array<bool, 2> write{};
};

class EchoEngine {
 public:
  explicit EchoEngine(ProbeIo& io) : io_(io) {}
  ~EchoEngine();
  EchoEngine(const EchoEngine&) = delete;
  EchoEngine& operator=(const EchoEngine&) = delete;

  // Ping's blocking exchange; needs the thread (Run) to be running.
  std::int64_t Exchange(const IpAddress& target, std::int32_t sequenceValue);
  // A group, probed from the next turn on. False (and nothing runs) when the
  // thread cannot be made, errno says why.
  bool Start(std::vector<std::optional<IpAddress>> targets, std::stop_token stop, PingSink sink);
  std::size_t LiveTargets() const { return liveTargets_.load(); }
  PingEngineCounters Counters() const;

  // Makes the thread that runs the turns (the process's engine); an engine
  // without it is stepped by hand.
  void UseThread() { useThread_ = true; }

  // One turn of the thread, at io.Now(). Only one thread steps an engine.
  Wakeup Step(const Readiness& ready);

 private:
  struct Group;
  struct Waiter {
    std::condition_variable done;
    bool finished = false;
    std::int64_t roundTrip = 0;
  };
  // A family's reply filter.
  struct ReplyFilter {
    bool on = false;
    std::uint64_t drops = 0;  // the socket's drop count at the last look
    // The last sign of the flood: a drop, or a foreign reply let through.
    Clock::time_point lastFlood{};
    std::optional<Clock::time_point> offAt;  // when it last went off
    Clock::duration hold = kReplyFilterHold;
  };
  struct Outstanding {
    IpFamily family = IpFamily::kV4;
    Waiter* waiter = nullptr;  // a blocking caller, or
    Group* group = nullptr;    // a group's target
    std::size_t target = 0;
    icmp::Probe probe;
    bool sent = false;  // false while it waits for room to go out
    Clock::time_point sentAt;
    std::int64_t sentRealtime = 0;
    std::uint64_t dropsAtSend = 0;  // the socket's drop count when it left
  };

  bool EnsureThread();            // mu_ held
  bool Hold(IpFamily family);     // mu_ held
  void Release(IpFamily family);  // mu_ held
  void Wake();
  // Registers a probe and queues it to go out. 0 when it cannot (the hold
  // is released then). mu_ held.
  ProbeId Register(const IpAddress& target, std::int32_t sequenceValue, Waiter* waiter,
                   Group* group, std::size_t index);
  // Sends what the family's queue holds, up to `budget`, while the socket
  // takes it. mu_ held.
  void Flush(std::size_t f, std::size_t& budget);
  // The probe left (error 0) or failed here; the clocks as read just before.
  void Launched(ProbeId id, Outstanding& entry, int error, Clock::time_point now,
                std::int64_t realtime);                                       // mu_ held
  void Finish(ProbeId id, const ProbeResult& result, Clock::time_point now);  // mu_ held
  void Forget(ProbeId id);                                                    // mu_ held
  void FailNow(Group& group, std::size_t target, int error);                  // mu_ held

  // The steps of a turn.
  bool ReadReady(const Readiness& ready);  // true when a socket was left unread
  void Judge(std::size_t f, std::span<const icmp::Datagram> batch);
  void WatchDrops(Clock::time_point now);                 // mu_ held: the reply filter on or off
  void EndStopped();                                      // mu_ held
  void JudgeDeadlines(Clock::time_point now);             // mu_ held
  void SendDue(Clock::time_point now);                    // mu_ held
  void Deliver();                                         // mu_ not held
  Wakeup NextWakeup(Clock::time_point now, bool unread);  // mu_ held

  ProbeIo& io_;
  bool useThread_ = false;
  mutable std::mutex mu_;
  int wakeFd_ = -1;
  bool threadRunning_ = false;
  std::array<std::unique_ptr<ProbeSocket>, 2> sockets_;
  std::array<int, 2> users_{};  // probes waiting plus groups, per family
  // When a family's socket without users is closed.
  std::array<Clock::time_point, 2> closeAt_{};
  // Drops of the sockets closed so far, and the queue granted to the last
  // socket opened, for the counters.
  std::uint64_t closedDrops_ = 0;
  int queueBytes_ = 0;
  std::array<EchoDemux, 2> demux_;
  std::unordered_map<ProbeId, Outstanding> outstanding_;
  ProbeId nextId_ = 1;
  std::deque<std::pair<Clock::time_point, ProbeId>> deadlines_;  // in time order
  // Per family: probes due that have not gone out yet, in order; `blocked_`
  // while the socket's send queue is full.
  std::array<std::deque<ProbeId>, 2> toSend_;
  std::array<bool, 2> blocked_{};
  bool backlog_ = false;  // probes due were left for the next turn
  // Per family: how far the reading got, as the kernel's receive stamp of
  // the last message read; none when the queue was read to its end.
  std::array<std::optional<std::int64_t>, 2> readUpTo_;
  std::array<bool, 2> unread_{};  // the last turn left messages in the queue
  std::array<ReplyFilter, 2> filter_;
  std::uint64_t filterEngagements_ = 0;
  std::vector<std::shared_ptr<Group>> groups_;
  Clock::time_point gatherUntil_{};
  Clock::time_point sleepingUntil_ = Clock::time_point::min();
  std::atomic<std::size_t> liveTargets_{0};
  std::atomic<std::uint64_t> failedSends_{0};
  std::atomic<int> lastSendError_{0};
  // Scratch of the engine's thread, kept to spare an allocation per turn.
  std::vector<icmp::Datagram> buffer_;
  std::vector<std::size_t> dueScratch_;
  std::vector<Decision> decisions_;
  std::vector<std::shared_ptr<Group>> ended_;
  std::vector<std::pair<std::shared_ptr<Group>, std::vector<PingEvent>>> batches_;

  friend void RunEngineThread(EchoEngine& engine);
};

// The thread's loop: a turn, then a wait on the sockets until the turn's
// wake-up or a Wake. Never returns.
void RunEngineThread(EchoEngine& engine);

}  // namespace hopvane::probe
