#include "hopvane/probe/echo_engine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "hopvane/probe/ping_detail.h"
#include "hopvane/probe/reply_filter.h"
#include "hopvane/task.h"
#include "hopvane/wire/icmp_codec.h"

namespace hopvane::probe {
namespace {

using namespace std::chrono_literals;

// Probes due within this much of a turn go out with it: fewer wake-ups,
// and no probe goes out more than a millisecond early.
constexpr auto kCoalesce = 1ms;
// After reading replies the thread leaves the sockets alone this long, so
// that replies are read in batches, not one wake-up each. Their round trips
// come from the kernel's receive stamps, so the wait does not lengthen them;
// at five thousand replies a second it leaves five in the queue, which holds
// about four hundred under the stock limits.
constexpr auto kGatherReplies = 1ms;
// A family's socket stays open this long after its last probe or group
// leaves. When no socket of the machine asks for receive stamps, the kernel
// turns them on for a new one only moments later: a reply that comes before
// then is stamped when the thread reads it, and its round trip would count
// the thread's wake-up (only the first probe on a new socket meets that).
// Callers that ping once a second, or a few seconds apart, keep one socket;
// one that nothing has needed for this long is closed.
constexpr auto kLinger = 5s;
constexpr std::int64_t kEchoWaitNs = std::chrono::nanoseconds(kEchoWait).count();
// What every request carries; while the reply filter is on, a reply
// without it is dropped by the kernel.
constexpr std::string_view kData = icmp::kEchoData;

std::size_t FamilyIndex(IpFamily family) { return family == IpFamily::kV4 ? 0 : 1; }
IpFamily FamilyOf(std::size_t index) { return index == 0 ? IpFamily::kV4 : IpFamily::kV6; }

}  // namespace

struct EchoEngine::Group {
  Group(std::vector<std::optional<IpAddress>> addresses, PingSink s, Clock::time_point start)
      : targets(std::move(addresses)),
        sink(std::move(s)),
        schedule(targets.size(), start),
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

EchoEngine::~EchoEngine() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

PingEngineCounters EchoEngine::Counters() const {
  std::lock_guard lock(mu_);
  PingEngineCounters counters;
  counters.kernelDrops = closedDrops_;
  for (const auto& socket : sockets_)
    if (socket) counters.kernelDrops += socket->Drops();
  counters.failedSends = failedSends_.load();
  counters.lastSendError = lastSendError_.load();
  counters.receiveQueueBytes = queueBytes_;
  for (std::size_t f = 0; f < 2; ++f)
    counters.replyFilterOn = counters.replyFilterOn || (sockets_[f] && filter_[f].on);
  counters.replyFilterEngagements = filterEngagements_;
  return counters;
}

bool EchoEngine::EnsureThread() {
  if (!useThread_ || threadRunning_) return true;
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  const int failed = StartTask([this] { RunEngineThread(*this); });
  threadRunning_ = failed == 0;
  if (failed != 0) errno = failed;
  return threadRunning_;
}

bool EchoEngine::Hold(IpFamily family) {
  const std::size_t f = FamilyIndex(family);
  if (!sockets_[f]) {
    auto socket = io_.Open(family);
    if (!socket) return false;
    queueBytes_ = socket->ReceiveQueueBytes();
    sockets_[f] = std::move(socket);
    blocked_[f] = false;
    unread_[f] = false;
    readUpTo_[f].reset();
    filter_[f] = {};
    Wake();  // the thread reads the new socket from now on
  }
  ++users_[f];
  return true;
}

void EchoEngine::Release(IpFamily family) {
  const std::size_t f = FamilyIndex(family);
  if (--users_[f] > 0) return;
  closeAt_[f] = io_.Now() + kLinger;
  if (closeAt_[f] < sleepingUntil_) Wake();
}

void EchoEngine::Wake() {
  if (wakeFd_ < 0) return;  // no thread yet: it reads everything when it starts
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

ProbeId EchoEngine::Register(const IpAddress& target, std::int32_t sequenceValue, Waiter* waiter,
                             Group* group, std::size_t index) {
  const std::int32_t identifierValue = detail::DrawPingValue();
  const icmp::Probe probe{target, static_cast<std::uint16_t>(identifierValue),
                          static_cast<std::uint16_t>(sequenceValue)};
  const std::size_t f = FamilyIndex(target.family);
  while (outstanding_.contains(nextId_) || nextId_ == 0) ++nextId_;
  const ProbeId id = nextId_++;
  // Two probes to one target with the same sequence number could not be
  // told apart: the second does not go out.
  if (!demux_[f].Add(id, probe)) {
    Release(target.family);
    return 0;
  }
  Outstanding entry;
  entry.family = target.family;
  entry.waiter = waiter;
  entry.group = group;
  entry.target = index;
  entry.probe = probe;
  outstanding_.emplace(id, entry);
  toSend_[f].push_back(id);
  return id;
}

void EchoEngine::Flush(std::size_t f, std::size_t& budget) {
  std::deque<ProbeId>& queue = toSend_[f];
  while (!queue.empty() && budget > 0 && !blocked_[f]) {
    const ProbeId id = queue.front();
    const auto found = outstanding_.find(id);
    if (found == outstanding_.end() || found->second.sent) {
      queue.pop_front();  // its group ended meanwhile
      continue;
    }
    Outstanding& entry = found->second;
    std::array<std::byte, icmp::kHeaderSize + kData.size()> buffer;
    const std::size_t size =
        icmp::WriteEchoRequest(entry.family, entry.probe.identifier, entry.probe.sequence,
                               std::as_bytes(std::span(kData)), buffer);
    // Both stamps before the send: on a fast link the reply is stamped
    // before sendto returns.
    const Clock::time_point now = io_.Now();
    const std::int64_t realtime = io_.RealtimeNow();
    const int error = sockets_[f]->Send(std::span(buffer.data(), size), entry.probe.target);
    if (error == EAGAIN) {
      blocked_[f] = true;  // until the socket is writable; it keeps its place
      break;
    }
    queue.pop_front();
    --budget;
    Launched(id, entry, error, now, realtime);
  }
}

void EchoEngine::Launched(ProbeId id, Outstanding& entry, int error, Clock::time_point now,
                          std::int64_t realtime) {
  entry.sentRealtime = realtime;
  if (error != 0) {
    failedSends_.fetch_add(1);
    lastSendError_.store(error);
    Finish(id, {0, Fate::kNotSent, realtime, error}, now);
    return;
  }
  entry.sent = true;
  entry.sentAt = now;
  entry.dropsAtSend = sockets_[FamilyIndex(entry.family)]->Drops();
  const auto deadline = now + kEchoWait;
  deadlines_.emplace_back(deadline, id);
  if (deadline < sleepingUntil_) Wake();
}

void EchoEngine::Finish(ProbeId id, const ProbeResult& result, Clock::time_point now) {
  const auto found = outstanding_.find(id);
  if (found == outstanding_.end()) return;
  const Outstanding entry = found->second;
  outstanding_.erase(found);
  demux_[FamilyIndex(entry.family)].Remove(id);
  Release(entry.family);
  if (entry.waiter != nullptr) {
    entry.waiter->roundTrip = result.roundTrip;
    entry.waiter->finished = true;
    entry.waiter->done.notify_one();
    return;
  }
  Group& group = *entry.group;
  group.inFlight[entry.target] = 0;
  group.schedule.Finished(entry.target, now, result, group.pending);
}

void EchoEngine::FailNow(Group& group, std::size_t target, int error) {
  const std::int64_t realtime = io_.RealtimeNow();
  failedSends_.fetch_add(1);
  lastSendError_.store(error);
  group.schedule.Finished(target, io_.Now(), {0, Fate::kNotSent, realtime, error}, group.pending);
}

std::int64_t EchoEngine::Exchange(const IpAddress& target, std::int32_t sequenceValue) {
  std::unique_lock lock(mu_);
  // The socket first: without the right to it no thread is started at all
  // (a forked child, among others, fails here at once).
  if (!Hold(target.family)) return 0;
  if (!EnsureThread()) {
    Release(target.family);
    return 0;
  }
  Waiter waiter;
  if (Register(target, sequenceValue, &waiter, nullptr, 0) == 0) return 0;
  const std::size_t f = FamilyIndex(target.family);
  if (toSend_[f].size() == 1 && !blocked_[f]) {
    std::size_t one = 1;
    Flush(f, one);  // nothing waits before it: out at once, from here
  }
  if (!toSend_[f].empty()) Wake();  // it goes out in its turn
  waiter.done.wait(lock, [&waiter] { return waiter.finished; });
  return waiter.roundTrip;
}

bool EchoEngine::Start(std::vector<std::optional<IpAddress>> targets, std::stop_token stop,
                       PingSink sink) {
  auto group = std::make_shared<Group>(std::move(targets), std::move(sink), io_.Now());
  // Watched before the engine's thread can see the group: a stop that came
  // first cancels it before anything is sent, and the thread never meets a
  // group whose callback is still being set up. The callback takes the lock
  // only for a moment: nothing waits on a socket while holding it.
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

Wakeup EchoEngine::Step(const Readiness& ready) {
  {
    std::lock_guard lock(mu_);
    for (std::size_t f = 0; f < 2; ++f)
      if (ready.writable[f]) blocked_[f] = false;
  }
  const bool unread = ReadReady(ready);
  Wakeup wakeup;
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = io_.Now();
    WatchDrops(now);
    EndStopped();
    JudgeDeadlines(now);
    SendDue(now);
    wakeup = NextWakeup(now, unread);
  }
  Deliver();
  ended_.clear();  // sinks and stop callbacks go outside the lock
  return wakeup;
}

bool EchoEngine::ReadReady(const Readiness& ready) {
  std::array<ProbeSocket*, 2> open{};
  std::array<bool, 2> readOn{};
  bool deadlineDue = false;
  {
    std::lock_guard lock(mu_);
    deadlineDue = !deadlines_.empty() && deadlines_.front().first <= io_.Now();
    for (std::size_t f = 0; f < 2; ++f) {
      open[f] = sockets_[f].get();
      readOn[f] = unread_[f] || backlog_;
    }
  }
  if (buffer_.empty()) buffer_.resize(icmp::IcmpSocket::kMaxBatch);
  bool unread = false;
  for (std::size_t f = 0; f < 2; ++f) {
    ProbeSocket* socket = open[f];
    if (socket == nullptr) continue;
    if (ready.failed[f]) socket->ClearError();
    // Replies waiting in a socket come before a deadline is judged: a reply
    // that arrived in time is never a loss because it was not read yet.
    // While a burst goes out in slices, the replies to each slice are read
    // before the next.
    if (!ready.readable[f] && !deadlineDue && !readOn[f]) continue;
    bool drained = false;
    bool read = false;
    std::optional<std::int64_t> lastStamp;
    for (std::size_t batch = 0; batch < kReadBatchesPerTurn; ++batch) {
      const std::size_t got = socket->Receive(buffer_);
      if (got > 0) {
        read = true;
        lastStamp = buffer_[got - 1].kernelStamp;
        Judge(f, std::span(buffer_).first(got));
      }
      if (got < buffer_.size()) {
        drained = true;
        break;
      }
    }
    std::lock_guard lock(mu_);
    readUpTo_[f] = drained ? std::nullopt : lastStamp;
    unread_[f] = !drained;  // the next turn reads on, at once
    if (read) gatherUntil_ = io_.Now() + kGatherReplies;
    unread = unread || !drained;
  }
  return unread;
}

void EchoEngine::Judge(std::size_t f, std::span<const icmp::Datagram> batch) {
  const IpFamily family = FamilyOf(f);
  std::lock_guard lock(mu_);
  const Clock::time_point now = io_.Now();
  for (const icmp::Datagram& datagram : batch) {
    icmp::Bytes message = std::as_bytes(std::span(datagram.bytes)).first(datagram.length);
    if (family == IpFamily::kV4) {
      // A raw IPv4 socket hands over the IP header too.
      const auto stripped = icmp::StripIPv4Header(message);
      message = stripped ? *stripped : icmp::Bytes{};
    }
    // The filter's sample of what it keeps out: the flood goes on.
    if (filter_[f].on && icmp::IsForeignReply(family, message)) filter_[f].lastFlood = now;
    decisions_.clear();
    demux_[f].Judge(family, message, datagram.sender, decisions_);
    for (const Decision& decision : decisions_) {
      const auto found = outstanding_.find(decision.probe);
      // A probe still waiting to go out cannot have been answered.
      if (found == outstanding_.end() || !found->second.sent) continue;
      const Outstanding& entry = found->second;
      ProbeResult result{0, Fate::kLost, entry.sentRealtime, 0};
      if (decision.verdict == Decision::Verdict::kReply) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - entry.sentAt).count();
        result.roundTrip = detail::RoundTrip(elapsed, datagram.kernelStamp, entry.sentRealtime);
        result.fate = Fate::kReply;
      }
      Finish(decision.probe, result, now);
    }
  }
}

void EchoEngine::WatchDrops(Clock::time_point now) {
  for (std::size_t f = 0; f < 2; ++f) {
    if (!sockets_[f]) continue;
    ReplyFilter& filter = filter_[f];
    const std::uint64_t drops = sockets_[f]->Drops();
    if (drops != filter.drops) {
      filter.drops = drops;
      filter.lastFlood = now;
      if (filter.on) continue;
      // Drops back soon after the filter went off: the flood goes on, and
      // each time the filter goes off some of our replies drown in it.
      const bool soon = filter.offAt && now - *filter.offAt < filter.hold;
      filter.hold = soon ? std::min<Clock::duration>(filter.hold * 2, kReplyFilterHoldMax)
                         : Clock::duration(kReplyFilterHold);
      filter.on = sockets_[f]->AttachReplyFilter();
      if (filter.on) ++filterEngagements_;
    } else if (filter.on && now - filter.lastFlood >= filter.hold) {
      // Neither drops nor foreign replies for a while: off again, a reply
      // is matched by sender and sequence alone, as usual.
      if (sockets_[f]->DetachReplyFilter()) {
        filter.on = false;
        filter.offAt = now;
      } else {
        filter.lastFlood = now;  // tried again a hold later
      }
    }
  }
}

void EchoEngine::EndStopped() {
  // Cancelled groups go first: nothing of theirs is sent from now on.
  std::erase_if(groups_, [&](const std::shared_ptr<Group>& group) {
    if (!group->cancelled) return false;
    for (const ProbeId id : group->inFlight) {
      const auto found = outstanding_.find(id);
      if (id == 0 || found == outstanding_.end()) continue;
      demux_[FamilyIndex(found->second.family)].Remove(id);
      Release(found->second.family);
      outstanding_.erase(found);  // its place in a send queue is skipped
    }
    for (std::size_t f = 0; f < 2; ++f)
      if (group->holds[f]) Release(FamilyOf(f));
    liveTargets_ -= group->targets.size();
    ended_.push_back(group);
    return true;
  });
}

void EchoEngine::JudgeDeadlines(Clock::time_point now) {
  while (!deadlines_.empty() && deadlines_.front().first <= now) {
    const auto [deadline, id] = deadlines_.front();
    const auto found = outstanding_.find(id);
    if (found == outstanding_.end() || found->second.sentAt + kEchoWait != deadline) {
      deadlines_.pop_front();  // answered, or its group ended
      continue;
    }
    const Outstanding& entry = found->second;
    const std::size_t f = FamilyIndex(entry.family);
    // Under a flood the queue may not be read to its end: a reply that came
    // in time may still wait there. Judged once the reading has passed the
    // deadline (the queue is in order of arrival).
    if (readUpTo_[f] && *readUpTo_[f] < entry.sentRealtime + kEchoWaitNs) break;
    deadlines_.pop_front();
    // The kernel dropped replies meant for us since the probe left: its
    // answer may have been one of them.
    const bool dropped = sockets_[f]->Drops() > entry.dropsAtSend;
    Finish(id, {0, dropped ? Fate::kMaybeDropped : Fate::kLost, entry.sentRealtime, 0}, now);
  }
}

void EchoEngine::SendDue(Clock::time_point now) {
  std::vector<std::size_t>& due = dueScratch_;
  for (const auto& group : groups_) {
    due.clear();
    group->schedule.TakeDue(now + kCoalesce, due, group->pending);
    for (const std::size_t k : due) {
      const std::int32_t sequenceValue = detail::DrawPingValue();
      const std::optional<IpAddress>& target = group->targets[k];
      if (!target) {
        FailNow(*group, k, EDESTADDRREQ);
        continue;
      }
      if (!Hold(target->family)) {
        FailNow(*group, k, errno != 0 ? errno : EPERM);
        continue;
      }
      const ProbeId id = Register(*target, sequenceValue, nullptr, group.get(), k);
      if (id == 0) {
        FailNow(*group, k, EEXIST);
        continue;
      }
      group->inFlight[k] = id;
    }
  }
  std::size_t budget = kSendsPerTurn;
  for (std::size_t f = 0; f < 2; ++f)
    if (sockets_[f]) Flush(f, budget);
  backlog_ = false;
  for (std::size_t f = 0; f < 2; ++f) backlog_ = backlog_ || (!toSend_[f].empty() && !blocked_[f]);
}

Wakeup EchoEngine::NextWakeup(Clock::time_point now, bool unread) {
  Wakeup wakeup;
  std::optional<Clock::time_point> next;
  auto earliest = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (unread || backlog_) earliest(now);
  if (!deadlines_.empty()) earliest(deadlines_.front().first);
  for (std::size_t f = 0; f < 2; ++f) {
    if (!sockets_[f] || users_[f] > 0) continue;
    if (closeAt_[f] <= now) {
      closedDrops_ += sockets_[f]->Drops();
      sockets_[f].reset();  // nothing has needed it for a while
      toSend_[f].clear();
    } else {
      earliest(closeAt_[f]);
    }
  }
  for (std::size_t f = 0; f < 2; ++f)
    if (sockets_[f] && filter_[f].on) earliest(filter_[f].lastFlood + filter_[f].hold);
  const bool gathering = now < gatherUntil_;
  if (gathering) earliest(gatherUntil_);
  for (const auto& group : groups_)
    if (const auto due = group->schedule.NextDue()) earliest(*due);
  for (std::size_t f = 0; f < 2; ++f) {
    if (!sockets_[f]) continue;
    wakeup.fd[f] = sockets_[f]->Fd();
    wakeup.read[f] = !gathering;
    wakeup.write[f] = blocked_[f];
  }
  wakeup.at = next;
  sleepingUntil_ = next ? *next : Clock::time_point::max();
  return wakeup;
}

void EchoEngine::Deliver() {
  auto& batches = batches_;
  {
    std::lock_guard lock(mu_);
    for (const auto& group : groups_) {
      if (group->cancelled || group->pending.empty()) continue;
      // The group gets back the emptied vector of its last batch, so
      // events cost no allocation once the vectors have grown.
      batches.emplace_back(group, std::exchange(group->pending, std::move(group->spare)));
      group->pending.clear();
    }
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

void RunEngineThread(EchoEngine& engine) {
  Readiness ready;
  for (;;) {
    const Wakeup wakeup = engine.Step(ready);
    ready = {};
    std::array<pollfd, 3> fds{};
    std::array<std::size_t, 3> family{};
    nfds_t count = 0;
    fds[count++] = {engine.wakeFd_, POLLIN, 0};
    for (std::size_t f = 0; f < 2; ++f) {
      const short events =
          static_cast<short>((wakeup.read[f] ? POLLIN : 0) | (wakeup.write[f] ? POLLOUT : 0));
      if (wakeup.fd[f] < 0 || events == 0) continue;
      family[count] = f;
      fds[count++] = {wakeup.fd[f], events, 0};
    }
    timespec timeout{};
    const timespec* wait = nullptr;
    if (wakeup.at) {
      const auto left =
          std::max<Clock::duration>(*wakeup.at - engine.io_.Now(), Clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      wait = &timeout;
    }
    const int got = ppoll(fds.data(), count, wait, nullptr);
    {
      std::lock_guard lock(engine.mu_);
      engine.sleepingUntil_ = Clock::time_point::min();  // awake: no wake-up needed
    }
    if (got <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t drained = 0;
      [[maybe_unused]] const ssize_t read = ::read(engine.wakeFd_, &drained, sizeof drained);
    }
    for (nfds_t i = 1; i < count; ++i) {
      const std::size_t f = family[i];
      ready.readable[f] = (fds[i].revents & POLLIN) != 0;
      ready.writable[f] = (fds[i].revents & POLLOUT) != 0;
      ready.failed[f] = (fds[i].revents & POLLERR) != 0;
    }
  }
}

}  // namespace hopvane::probe
