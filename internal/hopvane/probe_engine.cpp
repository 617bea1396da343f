#include "hopvane/probe_engine.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "hopvane/echo_demux.h"
#include "hopvane/icmp_codec.h"
#include "hopvane/icmp_socket.h"
#include "hopvane/ping_detail.h"
#include "hopvane/task.h"

namespace hopvane {
namespace probe {
namespace {

using namespace std::chrono_literals;
using icmp::Datagram;
using icmp::IcmpSocket;

constexpr auto kWait = 4s;
// Probes due within this much of a wake-up go out with it: fewer wake-ups,
// and no probe goes out more than a millisecond early.
constexpr auto kCoalesce = 1ms;
// After reading replies the thread leaves the sockets alone this long, so
// that replies are read in batches, not one wake-up each. Their round trips
// come from the kernel's receive stamps, so the wait does not lengthen them.
constexpr auto kGatherReplies = 1ms;
// Ten thousand replies a second arrive in bursts; the default queue holds a
// few hundred.
constexpr int kReceiveQueue = 4 << 20;
// A family's socket stays open this long after its last probe or group
// leaves. When no socket of the machine asks for receive stamps, the kernel
// turns them on for a new one only moments later: a reply that comes before
// then is stamped when the thread reads it, and its round trip would count
// the thread's wake-up (only the first probe on a new socket meets that).
// Callers that ping once a second, or a few seconds apart, keep one socket;
// one that nothing has needed for this long is closed.
constexpr auto kLinger = 5s;
constexpr std::string_view kData = "Hopvane";

std::size_t FamilyIndex(IpFamily family) { return family == IpFamily::kV4 ? 0 : 1; }
IpFamily FamilyOf(std::size_t index) { return index == 0 ? IpFamily::kV4 : IpFamily::kV6; }

std::int64_t RealtimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A blocking caller waiting for its one probe.
struct Waiter {
  std::condition_variable done;
  bool finished = false;
  std::int64_t roundTrip = 0;
};

struct Group {
  Group(std::vector<std::optional<IpAddress>> addresses, PingSink s)
      : targets(std::move(addresses)),
        sink(std::move(s)),
        schedule(targets.size(), Clock::now()),
        inFlight(targets.size(), 0) {}

  std::vector<std::optional<IpAddress>> targets;  // none: no address to send to
  PingSink sink;
  PingSchedule schedule;
  std::vector<ProbeId> inFlight;  // per target, 0 when none
  std::array<bool, 2> holds{};    // families whose socket the group keeps open
  bool cancelled = false;
  std::vector<PingEvent> pending;  // not handed to the sink yet
  std::vector<PingEvent> spare;    // an emptied batch, for reuse
  // Last member: destroyed first, so a stop under way has finished before
  // the rest goes.
  std::optional<std::stop_callback<std::function<void()>>> onStop;
};

struct Outstanding {
  IpFamily family = IpFamily::kV4;
  Waiter* waiter = nullptr;  // a blocking caller, or
  Group* group = nullptr;    // a group's target
  std::size_t target = 0;
  Clock::time_point sent;
  std::int64_t sentRealtime = 0;
};

class Engine {
 public:
  std::int64_t Exchange(const IpAddress& target, std::int32_t sequenceValue);
  bool Start(std::vector<std::optional<IpAddress>> targets, std::stop_token stop, PingSink sink);
  std::size_t LiveTargets() const { return liveTargets_.load(); }

 private:
  bool EnsureThread();            // mu_ held
  bool Hold(IpFamily family);     // mu_ held
  void Release(IpFamily family);  // mu_ held
  void Wake();
  // Registers and sends one probe; its id, or 0 when it could not go out
  // (the family's hold is then released). mu_ held.
  ProbeId Send(const IpAddress& target, std::int32_t sequenceValue, Waiter* waiter, Group* group,
               std::size_t index);
  void Finish(ProbeId id, std::int64_t roundTrip, Clock::time_point now);  // mu_ held
  void SendDue(Group& group, Clock::time_point now);                       // mu_ held
  void Run();
  void Receive(IcmpSocket& socket, std::vector<Datagram>& buffer);
  void Deliver();  // mu_ not held

  mutable std::mutex mu_;
  int wakeFd_ = -1;
  bool threadRunning_ = false;
  std::array<std::optional<IcmpSocket>, 2> sockets_;
  std::array<int, 2> users_{};  // probes waiting plus groups, per family
  // When a family's socket without users is closed.
  std::array<Clock::time_point, 2> closeAt_{};
  std::array<EchoDemux, 2> demux_;
  std::unordered_map<ProbeId, Outstanding> outstanding_;
  ProbeId nextId_ = 1;
  std::deque<std::pair<Clock::time_point, ProbeId>> deadlines_;  // in time order
  std::vector<std::shared_ptr<Group>> groups_;
  std::vector<std::shared_ptr<Group>> touched_;  // groups with pending events
  Clock::time_point sleepingUntil_ = Clock::time_point::min();
  std::atomic<std::size_t> liveTargets_{0};
  // Scratch of the engine's thread, kept to spare an allocation per wake-up.
  std::vector<std::size_t> dueScratch_;
  std::vector<Decision> decisions_;
  std::vector<std::pair<std::shared_ptr<Group>, std::vector<PingEvent>>> batches_;
};

std::atomic<Engine*> engine{nullptr};

Engine& Instance() {
  static const bool made = [] {
    engine.store(new Engine);
    // A forked child has none of the parent's threads: it starts afresh.
    pthread_atfork(nullptr, nullptr, [] { engine.store(new Engine); });
    return true;
  }();
  (void)made;
  return *engine.load();
}

bool Engine::EnsureThread() {
  if (threadRunning_) return true;
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  const int failed = StartTask([this] { Run(); });
  threadRunning_ = failed == 0;
  if (failed != 0) errno = failed;
  return threadRunning_;
}

bool Engine::Hold(IpFamily family) {
  const std::size_t f = FamilyIndex(family);
  if (!sockets_[f]) {
    auto socket = IcmpSocket::Open(family);
    if (!socket) return false;
    // Requests (ours looped back, or someone pinging us) are never answers.
    const bool filtered = family == IpFamily::kV4
                              ? socket->BlockTypes({icmp::kEchoRequestV4})
                              : socket->BlockTypes({icmp::kEchoRequestV6, 130, 131, 132, 133, 134,
                                                    135, 136, 137, 143});
    if (!filtered) return false;
    // Without receive stamps the monotonic measurement serves alone; with a
    // small queue a burst may lose replies, which the schedule's spread makes rare.
    socket->EnableReceiveStamps();
    socket->GrowReceiveQueue(kReceiveQueue);
    sockets_[f] = std::move(socket);
    Wake();  // the thread reads the new socket from now on
  }
  ++users_[f];
  return true;
}

void Engine::Release(IpFamily family) {
  const std::size_t f = FamilyIndex(family);
  if (--users_[f] > 0) return;
  closeAt_[f] = Clock::now() + kLinger;
  if (closeAt_[f] < sleepingUntil_) Wake();
}

void Engine::Wake() {
  if (wakeFd_ < 0) return;  // no thread yet: it reads everything when it starts
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

ProbeId Engine::Send(const IpAddress& target, std::int32_t sequenceValue, Waiter* waiter,
                     Group* group, std::size_t index) {
  const std::int32_t identifierValue = detail::DrawPingValue();
  const icmp::Probe probe{target, static_cast<std::uint16_t>(identifierValue),
                          static_cast<std::uint16_t>(sequenceValue)};
  const std::size_t f = FamilyIndex(target.family);
  while (outstanding_.contains(nextId_) || nextId_ == 0) ++nextId_;
  const ProbeId id = nextId_++;
  // Two probes to one target with the same sequence number
  // could not be told apart: the second is lost.
  if (!demux_[f].Add(id, probe)) {
    Release(target.family);
    return 0;
  }
  std::array<std::byte, icmp::kHeaderSize + kData.size()> buffer;
  const std::size_t size = icmp::WriteEchoRequest(target.family, probe.identifier, probe.sequence,
                                                  std::as_bytes(std::span(kData)), buffer);
  const std::span<const std::byte> request(buffer.data(), size);
  Outstanding entry{target.family, waiter, group, index, Clock::now(), RealtimeNow()};
  if (!sockets_[f]->Send(request, target)) {
    demux_[f].Remove(id);
    Release(target.family);
    return 0;
  }
  const auto deadline = entry.sent + kWait;
  outstanding_.emplace(id, entry);
  deadlines_.emplace_back(deadline, id);
  if (deadline < sleepingUntil_) Wake();
  return id;
}

void Engine::Finish(ProbeId id, std::int64_t roundTrip, Clock::time_point now) {
  const auto found = outstanding_.find(id);
  if (found == outstanding_.end()) return;
  const Outstanding entry = found->second;
  outstanding_.erase(found);
  demux_[FamilyIndex(entry.family)].Remove(id);
  Release(entry.family);
  if (entry.waiter != nullptr) {
    entry.waiter->roundTrip = roundTrip;
    entry.waiter->finished = true;
    entry.waiter->done.notify_one();
    return;
  }
  Group& group = *entry.group;
  group.inFlight[entry.target] = 0;
  group.schedule.Finished(entry.target, now, roundTrip, group.pending);
}

std::int64_t Engine::Exchange(const IpAddress& target, std::int32_t sequenceValue) {
  std::unique_lock lock(mu_);
  // The socket first: without the right to it no thread is started at all
  // (a forked child, among others, fails here at once).
  if (!Hold(target.family)) return 0;
  if (!EnsureThread()) {
    Release(target.family);
    return 0;
  }
  Waiter waiter;
  if (Send(target, sequenceValue, &waiter, nullptr, 0) == 0) return 0;
  waiter.done.wait(lock, [&waiter] { return waiter.finished; });
  return waiter.roundTrip;
}

bool Engine::Start(std::vector<std::optional<IpAddress>> targets, std::stop_token stop,
                   PingSink sink) {
  auto group = std::make_shared<Group>(std::move(targets), std::move(sink));
  // Watched before the engine's thread can see the group: a stop that came
  // first cancels it before anything is sent, and the thread never meets a
  // group whose callback is still being set up.
  Group* raw = group.get();
  group->onStop.emplace(std::move(stop), std::function<void()>([this, raw] {
                          std::lock_guard lock(mu_);
                          raw->cancelled = true;
                          Wake();
                        }));
  std::lock_guard lock(mu_);
  if (!EnsureThread()) return false;
  for (const std::optional<IpAddress>& target : group->targets) {
    if (!target) continue;
    const std::size_t f = FamilyIndex(target->family);
    // Kept open for the group's life; without the right, each probe
    // tries again and fails at once.
    if (!group->holds[f]) group->holds[f] = Hold(target->family);
  }
  liveTargets_ += group->targets.size();
  // Sized once for every target in flight: no rehash while probing.
  outstanding_.reserve(liveTargets_.load());
  for (std::size_t f = 0; f < 2; ++f) demux_[f].Reserve(liveTargets_.load());
  groups_.push_back(group);
  Wake();
  return true;
}

void Engine::SendDue(Group& group, Clock::time_point now) {
  std::vector<std::size_t>& due = dueScratch_;
  due.clear();
  group.schedule.TakeDue(now + kCoalesce, due, group.pending);
  for (const std::size_t k : due) {
    const std::int32_t sequenceValue = detail::DrawPingValue();
    const std::optional<IpAddress>& target = group.targets[k];
    const ProbeId id =
        target && Hold(target->family) ? Send(*target, sequenceValue, nullptr, &group, k) : 0;
    if (id == 0) {
      group.schedule.Finished(k, Clock::now(), 0, group.pending);
    } else {
      group.inFlight[k] = id;
    }
  }
}

void Engine::Run() {
  std::vector<Datagram> buffer(IcmpSocket::kMaxBatch);
  std::vector<std::shared_ptr<Group>> ended;
  Clock::time_point gatherUntil{};
  for (;;) {
    // Replies waiting in a socket come before a deadline is judged: a reply
    // that arrived in time is never a loss because it was not read yet.
    bool deadlineDue = false;
    std::array<IcmpSocket*, 2> open{};
    {
      std::lock_guard lock(mu_);
      deadlineDue = !deadlines_.empty() && deadlines_.front().first <= Clock::now();
      for (std::size_t f = 0; f < 2; ++f) open[f] = sockets_[f] ? &*sockets_[f] : nullptr;
    }
    if (deadlineDue) {
      for (IcmpSocket* socket : open)
        if (socket != nullptr) Receive(*socket, buffer);
    }
    std::array<pollfd, 3> fds{};
    std::array<IcmpSocket*, 3> polled{};
    nfds_t count = 0;
    timespec timeout{};
    const timespec* wait = nullptr;
    {
      std::lock_guard lock(mu_);
      const auto now = Clock::now();
      // Cancelled groups go first: nothing of theirs is sent from now on.
      std::erase_if(groups_, [&](const std::shared_ptr<Group>& group) {
        if (!group->cancelled) return false;
        for (const ProbeId id : group->inFlight) {
          if (id == 0) continue;
          const auto found = outstanding_.find(id);
          demux_[FamilyIndex(found->second.family)].Remove(id);
          Release(found->second.family);
          outstanding_.erase(found);
        }
        for (std::size_t f = 0; f < 2; ++f)
          if (group->holds[f]) Release(FamilyOf(f));
        liveTargets_ -= group->targets.size();
        ended.push_back(group);
        return true;
      });
      while (!deadlines_.empty() && deadlines_.front().first <= now) {
        const ProbeId id = deadlines_.front().second;
        deadlines_.pop_front();
        Finish(id, 0, now);
      }
      for (const auto& group : groups_) SendDue(*group, now);
      std::optional<Clock::time_point> next;
      if (!deadlines_.empty()) next = deadlines_.front().first;
      for (std::size_t f = 0; f < 2; ++f) {
        if (!sockets_[f] || users_[f] > 0) continue;
        if (closeAt_[f] <= now) {
          sockets_[f].reset();  // nothing has needed it for a while
        } else if (!next || closeAt_[f] < *next) {
          next = closeAt_[f];
        }
      }
      const bool gathering = now < gatherUntil;
      if (gathering && (!next || gatherUntil < *next)) next = gatherUntil;
      for (const auto& group : groups_) {
        if (const auto due = group->schedule.NextDue(); due && (!next || *due < *next)) next = due;
      }
      sleepingUntil_ = next ? *next : Clock::time_point::max();
      if (next) {
        const auto left = std::max<Clock::duration>(*next - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        wait = &timeout;
      }
      fds[count++] = {wakeFd_, POLLIN, 0};
      for (auto& socket : sockets_) {
        if (!socket || gathering) continue;
        polled[count] = &*socket;
        fds[count++] = {socket->Fd(), POLLIN, 0};
      }
      for (const auto& group : groups_)
        if (!group->pending.empty()) touched_.push_back(group);
    }
    Deliver();
    ended.clear();  // sinks and stop callbacks go outside the lock

    const int ready = ppoll(fds.data(), count, wait, nullptr);
    {
      std::lock_guard lock(mu_);
      sleepingUntil_ = Clock::time_point::min();  // awake: no wake-up needed
    }
    if (ready <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t drained = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &drained, sizeof drained);
    }
    for (nfds_t i = 1; i < count; ++i) {
      if ((fds[i].revents & POLLERR) != 0) polled[i]->ClearError();
      if ((fds[i].revents & POLLIN) != 0) {
        Receive(*polled[i], buffer);
        gatherUntil = Clock::now() + kGatherReplies;
      }
    }
  }
}

void Engine::Receive(IcmpSocket& socket, std::vector<Datagram>& buffer) {
  std::vector<Decision>& decisions = decisions_;
  const IpFamily family = socket.Family();
  const std::size_t f = FamilyIndex(family);
  for (;;) {
    const std::size_t got = socket.ReceiveWaiting(buffer);
    if (got == 0) return;
    {
      std::lock_guard lock(mu_);
      const auto now = Clock::now();
      for (std::size_t i = 0; i < got; ++i) {
        const Datagram& datagram = buffer[i];
        icmp::Bytes message = std::as_bytes(std::span(datagram.bytes)).first(datagram.length);
        if (family == IpFamily::kV4) {
          // A raw IPv4 socket hands over the IP header too.
          const auto stripped = icmp::StripIPv4Header(message);
          message = stripped ? *stripped : icmp::Bytes{};
        }
        decisions.clear();
        demux_[f].Judge(family, message, datagram.sender, decisions);
        for (const Decision& decision : decisions) {
          std::int64_t roundTrip = 0;
          if (decision.verdict == Decision::Verdict::kReply) {
            const Outstanding& entry = outstanding_.at(decision.probe);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - entry.sent).count();
            roundTrip = detail::RoundTrip(elapsed, datagram.kernelStamp, entry.sentRealtime);
          }
          Finish(decision.probe, roundTrip, now);
        }
      }
      for (const auto& group : groups_)
        if (!group->pending.empty()) touched_.push_back(group);
    }
    Deliver();
    if (got < IcmpSocket::kMaxBatch) return;
  }
}

void Engine::Deliver() {
  auto& batches = batches_;
  {
    std::lock_guard lock(mu_);
    for (auto& group : touched_) {
      if (group->cancelled || group->pending.empty()) continue;
      // The group gets back the emptied vector of its last batch, so
      // events cost no allocation once the vectors have grown.
      batches.emplace_back(group, std::exchange(group->pending, std::move(group->spare)));
      group->pending.clear();
    }
    touched_.clear();
  }
  // Only this thread calls a group's sink, so its events keep their order.
  for (auto& [group, events] : batches) group->sink(events);
  std::lock_guard lock(mu_);
  for (auto& [group, events] : batches) {
    events.clear();
    group->spare = std::move(events);
  }
  batches.clear();
}

}  // namespace

std::int64_t EchoExchange(const IpAddress& target, std::int32_t sequenceValue) {
  return Instance().Exchange(target, sequenceValue);
}

}  // namespace probe

bool StartPingGroup(std::vector<IpAddress> targets, std::stop_token stop, PingSink sink) {
  return StartPingGroupWithUnaddressed({targets.begin(), targets.end()}, std::move(stop),
                                       std::move(sink));
}

bool StartPingGroupWithUnaddressed(std::vector<std::optional<IpAddress>> targets,
                                   std::stop_token stop, PingSink sink) {
  return probe::Instance().Start(std::move(targets), std::move(stop), std::move(sink));
}

std::size_t LivePingTargets() { return probe::Instance().LiveTargets(); }

}  // namespace hopvane
