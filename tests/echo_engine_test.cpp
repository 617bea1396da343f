// The echo engine stepped by hand over a fake socket and a fake clock: what
// it decides when replies, deadlines, failed sends, drops, floods and a full
// send queue meet, without a network and without waiting.

#include "hopvane/probe/echo_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "icmp_bytes.h"

namespace {

using namespace std::chrono_literals;
using hopvane::IpAddress;
using hopvane::IpFamily;
using hopvane::probe::Clock;
using hopvane::probe::EchoEngine;
using hopvane::probe::Fate;
using hopvane::probe::PingEvent;
using hopvane::probe::Readiness;
using hopvane::probe::Wakeup;
using icmptest::Ip;
using icmptest::Packet;

constexpr std::int64_t kEpoch = 1'700'000'000'000'000'000;  // the fake realtime at the start

struct Sent {
  IpAddress to;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  Clock::time_point at;
};

class FakeSocket final : public hopvane::probe::ProbeSocket {
 public:
  FakeSocket(const Clock::time_point& now, int& open) : now_(now), open_(open) { ++open_; }
  ~FakeSocket() override { --open_; }
  FakeSocket(const FakeSocket&) = delete;
  FakeSocket& operator=(const FakeSocket&) = delete;

  int Send(std::span<const std::byte> message, const IpAddress& to) override {
    ++attempts;
    if (!sendErrors.empty()) {
      const int error = sendErrors.front();
      sendErrors.pop_front();
      if (error != 0) return error;
    }
    const auto byte = [&](std::size_t i) { return std::to_integer<std::uint16_t>(message[i]); };
    sent.push_back({to, static_cast<std::uint16_t>(byte(4) << 8 | byte(5)),
                    static_cast<std::uint16_t>(byte(6) << 8 | byte(7)), now_});
    return 0;
  }

  std::size_t Receive(std::span<hopvane::icmp::Datagram> out) override {
    std::size_t got = 0;
    while (got < out.size() && (!incoming.empty() || flooding)) {
      hopvane::icmp::Datagram& datagram = out[got++];
      if (incoming.empty()) {  // somebody else's reply, stamped as it is read
        Fill(datagram, flood_.from, flood_.packet, Realtime(now_));
        continue;
      }
      const auto& [from, packet, stamp] = incoming.front();
      Fill(datagram, from, packet, stamp);
      incoming.pop_front();
    }
    return got;
  }

  std::uint64_t Drops() const override { return drops; }
  int ReceiveQueueBytes() const override { return 425'984; }
  int Fd() const override { return -1; }
  void ClearError() override {}
  bool AttachReplyFilter() override {
    ++attaches;
    filtered = filtered || !refuseFilter;
    return !refuseFilter;
  }
  bool DetachReplyFilter() override {
    filtered = false;
    return true;
  }

  // An echo reply from `from` to `probe`, arrived at `stamp` (realtime).
  void Reply(const Sent& probe, std::int64_t stamp) {
    Arrive(probe.to, Echo(0, probe.identifier, probe.sequence), stamp);
  }
  // Any ICMP message from `from`, arrived at `stamp`.
  void Arrive(const IpAddress& from, const Packet& icmp, std::int64_t stamp) {
    incoming.push_back({from, icmptest::IPv4(from.Text().c_str(), "192.0.2.2", 1, icmp), stamp});
  }

  static Packet Echo(int type, std::uint16_t identifier, std::uint16_t sequence) {
    return icmptest::Echo(type, identifier, sequence);
  }
  static std::int64_t Realtime(Clock::time_point at) {
    return kEpoch + std::chrono::nanoseconds(at.time_since_epoch()).count();
  }

  struct Incoming {
    IpAddress from;
    Packet packet;  // a raw IPv4 socket hands over the IP header too
    std::int64_t stamp;
  };
  std::deque<Incoming> incoming;
  bool flooding = false;       // every read fills its batch
  std::deque<int> sendErrors;  // what the next sends answer; 0 = sent
  std::vector<Sent> sent;
  int attempts = 0;
  std::uint64_t drops = 0;
  bool filtered = false;      // the reply filter is attached
  bool refuseFilter = false;  // attaching it fails
  int attaches = 0;

 private:
  static void Fill(hopvane::icmp::Datagram& datagram, const IpAddress& from, const Packet& packet,
                   std::int64_t stamp) {
    std::copy(packet.begin(), packet.end(), datagram.bytes.begin());
    datagram.length = packet.size();
    datagram.sender = from;
    datagram.kernelStamp = stamp;
  }

  const Clock::time_point& now_;
  int& open_;
  const Incoming flood_{Ip("203.0.113.9"),
                        icmptest::IPv4("203.0.113.9", "192.0.2.2", 1, Echo(0, 1, 1)), 0};
};

class FakeIo final : public hopvane::probe::ProbeIo {
 public:
  std::unique_ptr<hopvane::probe::ProbeSocket> Open(IpFamily family) override {
    if (family != IpFamily::kV4) return nullptr;
    auto socket = std::make_unique<FakeSocket>(now, open);
    last = socket.get();
    ++opened;
    return socket;
  }
  Clock::time_point Now() override { return now; }
  std::int64_t RealtimeNow() override { return FakeSocket::Realtime(now); }

  Clock::time_point now = Clock::time_point(1000s);
  FakeSocket* last = nullptr;  // the last socket opened, while it is open
  int opened = 0;
  int open = 0;
};

// An engine stepped by hand, one group, and the events the group's sink got.
class EchoEngineTest : public ::testing::Test {
 protected:
  void StartGroup(std::vector<IpAddress> targets) {
    std::vector<std::optional<IpAddress>> all(targets.begin(), targets.end());
    ASSERT_TRUE(
        engine_.Start(std::move(all), stop_.get_token(), [this](std::span<const PingEvent> got) {
          for (const auto& event : got)
            if (event.kind == PingEvent::Kind::kResult) events_.push_back(event);
        }));
    socket_ = io_.last;
    ASSERT_NE(socket_, nullptr);
  }

  Wakeup Step(Readiness ready = Readiness{}) { return engine_.Step(ready); }

  // Steps the clock forward in `tick`s until `until`, a turn at each.
  void RunUntil(Clock::time_point until, Clock::duration tick = 10ms) {
    while (io_.now < until) {
      io_.now = std::min(io_.now + tick, until);
      Step();
    }
  }

  static Readiness Writable() {
    Readiness ready;
    ready.writable[0] = true;
    return ready;
  }

  FakeIo io_;
  EchoEngine engine_{io_};
  std::stop_source stop_;
  FakeSocket* socket_ = nullptr;
  std::vector<PingEvent> events_;
};

TEST_F(EchoEngineTest, AReplyReadBeforeItsDeadlineIsAReplyWhenTheThreadLooksLate) {
  StartGroup({Ip("192.0.2.142")});
  Step();
  ASSERT_EQ(socket_->sent.size(), 1u);
  const Sent probe = socket_->sent[0];
  // It came 3.9 s after the send; the thread only looks half a second past
  // the deadline, and the socket did not even say it was readable.
  socket_->Reply(probe, FakeSocket::Realtime(probe.at + 3900ms));
  io_.now = probe.at + 4500ms;
  Step();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].fate, Fate::kReply);
  EXPECT_EQ(events_[0].roundTrip, std::chrono::nanoseconds(3900ms).count() + 1);
  EXPECT_EQ(events_[0].sentAt, FakeSocket::Realtime(probe.at));
}

// A reply that arrived in time is a reply however many messages of others
// stand before it in the queue: under a flood a turn reads only a share of
// them, and the deadline passes before the reading reaches it.
struct QueuedAhead {
  const char* name;
  int foreign;  // echo replies of others queued before ours
};

std::ostream& operator<<(std::ostream& out, const QueuedAhead& c) { return out << c.name; }

class AReplyBehindOthers : public EchoEngineTest,
                           public ::testing::WithParamInterface<QueuedAhead> {};

TEST_P(AReplyBehindOthers, IsAReply) {
  StartGroup({Ip("192.0.2.142")});
  Step();
  ASSERT_EQ(socket_->sent.size(), 1u);
  const Sent probe = socket_->sent[0];
  const int foreign = GetParam().foreign;
  for (int i = 0; i < foreign; ++i)
    socket_->Arrive(Ip("203.0.113.9"), FakeSocket::Echo(0, 0x77, static_cast<std::uint16_t>(i)),
                    FakeSocket::Realtime(probe.at + 3s + i * 1ms / 2));
  socket_->Reply(probe, FakeSocket::Realtime(probe.at + 3900ms));
  socket_->flooding = true;  // and it goes on behind ours
  io_.now = probe.at + 4500ms;
  Readiness readable;
  readable.readable[0] = true;
  // The reading goes on at once, turn after turn, until it reaches ours.
  for (int turn = 0; turn < 20 && events_.empty(); ++turn) Step(readable);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].fate, Fate::kReply);
  EXPECT_EQ(events_[0].roundTrip, std::chrono::nanoseconds(3900ms).count() + 1);
}

// A turn reads kReadBatchesPerTurn batches of kMaxBatch (256 messages).
INSTANTIATE_TEST_SUITE_P(Flood, AReplyBehindOthers,
                         ::testing::Values(QueuedAhead{"none", 0},
                                           QueuedAhead{"fewer_than_a_turn_reads", 100},
                                           QueuedAhead{"more_than_a_turn_reads", 300},
                                           QueuedAhead{"several_turns_of_them", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EchoEngineTest, AStoppedGroupGetsNothingMoreAndSendsNothingMore) {
  StartGroup({Ip("192.0.2.142"), Ip("192.0.2.138")});
  Step();
  ASSERT_EQ(socket_->sent.size(), 2u);
  stop_.request_stop();
  socket_->Reply(socket_->sent[0], FakeSocket::Realtime(io_.now));
  Readiness ready;
  ready.readable[0] = true;
  Step(ready);
  RunUntil(io_.now + 4s, 100ms);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(socket_->sent.size(), 2u);
  EXPECT_EQ(engine_.LiveTargets(), 0u);
  // Then the socket closes, nothing needing it, and none opens again.
  RunUntil(io_.now + 10s, 100ms);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(io_.open, 0);
  EXPECT_EQ(io_.opened, 1);
}

TEST_F(EchoEngineTest, ASendThatFailsHereIsNotSentAndTheScheduleGoesOn) {
  StartGroup({Ip("192.0.2.142")});
  socket_->sendErrors = {ENOBUFS, EPERM};
  const auto start = io_.now;
  Step();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].fate, Fate::kNotSent);
  EXPECT_EQ(events_[0].error, ENOBUFS);
  EXPECT_EQ(events_[0].sentAt, FakeSocket::Realtime(start));
  // A probe every second, as for a target this computer cannot reach.
  RunUntil(start + 1s);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].fate, Fate::kNotSent);
  EXPECT_EQ(events_[1].error, EPERM);
  EXPECT_EQ(events_[1].column, 1);
  RunUntil(start + 2s);
  ASSERT_EQ(socket_->sent.size(), 1u);  // the third went out
  const auto counters = engine_.Counters();
  EXPECT_EQ(counters.failedSends, 2u);
  EXPECT_EQ(counters.lastSendError, EPERM);
}

TEST_F(EchoEngineTest, AnUnaddressedTargetFailsEverySecond) {
  ASSERT_TRUE(
      engine_.Start({std::nullopt}, stop_.get_token(), [this](std::span<const PingEvent> got) {
        for (const auto& event : got) events_.push_back(event);
      }));
  const auto start = io_.now;
  Step();
  RunUntil(start + 1s);
  ASSERT_EQ(events_.size(), 2u);
  for (const auto& event : events_) {
    EXPECT_EQ(event.fate, Fate::kNotSent);
    EXPECT_EQ(event.error, EDESTADDRREQ);
  }
}

// Losses judged while the kernel dropped replies since the probe left may
// be this computer's doing; a probe sent after the drops is judged as usual.
TEST_F(EchoEngineTest, LossesAfterKernelDropsAreMaybeDropped) {
  StartGroup({Ip("192.0.2.142"), Ip("192.0.2.138")});
  const auto start = io_.now;
  Step();
  ASSERT_EQ(socket_->sent.size(), 2u);
  socket_->drops = 3;
  RunUntil(start + 4s);
  ASSERT_EQ(events_.size(), 2u);
  for (const auto& event : events_) {
    EXPECT_EQ(event.fate, Fate::kMaybeDropped);
    EXPECT_EQ(event.roundTrip, 0);
    EXPECT_EQ(event.sentAt, FakeSocket::Realtime(start));
  }
  // The next probes leave after the drops: their losses are the network's.
  RunUntil(start + 9s + 10ms);
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[2].fate, Fate::kLost);
  EXPECT_EQ(events_[3].fate, Fate::kLost);
  EXPECT_EQ(events_[2].sentAt, FakeSocket::Realtime(start + 5s));
  EXPECT_EQ(engine_.Counters().kernelDrops, 3u);
}

TEST_F(EchoEngineTest, AnErrorFromTheTargetQuotingOurRequestIsALoss) {
  StartGroup({Ip("192.0.2.200")});
  Step();
  ASSERT_EQ(socket_->sent.size(), 1u);
  const Sent probe = socket_->sent[0];
  const Packet quoted = icmptest::IPv4("192.0.2.2", "192.0.2.200", 1,
                                       FakeSocket::Echo(8, probe.identifier, probe.sequence));
  socket_->Arrive(probe.to, icmptest::Error(3, 3, quoted), FakeSocket::Realtime(io_.now));
  io_.now += 1ms;
  Readiness readable;
  readable.readable[0] = true;
  Step(readable);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].fate, Fate::kLost);
  EXPECT_EQ(events_[0].sentAt, FakeSocket::Realtime(probe.at));
}

// A flood of ICMP to this host fills every batch: each turn reads a bounded
// share and the probes still leave on time, and are judged on time.
TEST_F(EchoEngineTest, AFloodDelaysNeitherSendsNorDeadlines) {
  std::vector<IpAddress> targets;
  for (int i = 1; i <= 10; ++i) targets.push_back(Ip(("198.19.0." + std::to_string(i)).c_str()));
  StartGroup(targets);
  socket_->flooding = true;
  const auto start = io_.now;
  Readiness readable;
  readable.readable[0] = true;
  const Wakeup first = Step(readable);
  EXPECT_EQ(first.at, io_.now);  // more to read: again at once
  ASSERT_EQ(socket_->sent.size(), 10u);
  RunUntil(start + 4s);
  ASSERT_EQ(events_.size(), 10u);
  for (const auto& event : events_) EXPECT_EQ(event.fate, Fate::kLost);
  RunUntil(start + 5s + 10ms);
  ASSERT_EQ(socket_->sent.size(), 20u);
  for (std::size_t i = 10; i < 20; ++i) EXPECT_LE(socket_->sent[i].at - start, 5s + 1ms) << i;
}

// A full send queue: the probe keeps its place and waits for the socket to
// be writable, while the thread reads and judges; its deadline counts from
// when it really left.
TEST_F(EchoEngineTest, AProbeThatWouldBlockLeavesOnceWritable) {
  StartGroup({Ip("192.0.2.142"), Ip("192.0.2.138")});
  const auto start = io_.now;
  socket_->sendErrors = {0, EAGAIN};
  const Wakeup blocked = Step();
  ASSERT_EQ(socket_->sent.size(), 1u);
  EXPECT_TRUE(blocked.write[0]);
  // Meanwhile the first target's reply is read and judged.
  socket_->Reply(socket_->sent[0], FakeSocket::Realtime(io_.now + 1ms));
  io_.now += 2ms;
  Readiness readable;
  readable.readable[0] = true;
  const Wakeup still = Step(readable);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].fate, Fate::kReply);
  EXPECT_EQ(socket_->attempts, 2);  // no send tried until the socket is writable
  EXPECT_TRUE(still.write[0]);
  io_.now = start + 300ms;
  Step(Writable());
  ASSERT_EQ(socket_->sent.size(), 2u);
  EXPECT_EQ(socket_->sent[1].at, start + 300ms);
  RunUntil(start + 4s + 290ms);
  EXPECT_EQ(events_.size(), 1u);  // not judged 4 s after it was due
  RunUntil(start + 4s + 310ms);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].target, 1u);
  EXPECT_EQ(events_[1].fate, Fate::kLost);
  EXPECT_EQ(events_[1].sentAt, FakeSocket::Realtime(start + 300ms));
}

// A burst of due probes goes out in slices, with the replies read between.
TEST_F(EchoEngineTest, ABurstGoesOutInSlices) {
  std::vector<IpAddress> targets;
  for (int i = 1; i <= 50; ++i) targets.push_back(Ip(("198.18.0." + std::to_string(i)).c_str()));
  for (int i = 1; i <= 50; ++i) targets.push_back(Ip(("198.18.1." + std::to_string(i)).c_str()));
  StartGroup(targets);
  io_.now += 60ms;  // the thread was held up: both start groups are due
  const Wakeup first = Step();
  EXPECT_EQ(socket_->sent.size(), hopvane::probe::kSendsPerTurn);
  EXPECT_EQ(first.at, io_.now);
  Step();
  EXPECT_EQ(socket_->sent.size(), 100u);
}

// While the kernel drops replies, foreign echo replies are kept out of the
// queue. The filter goes once the drops have stopped for a while; drops
// back at once (a flood that lasts) hold it twice as long, drops after a
// long quiet as long as at first.
TEST_F(EchoEngineTest, TheReplyFilterIsOnWhileTheKernelDrops) {
  using hopvane::probe::kReplyFilterHold;
  StartGroup({Ip("192.0.2.142")});
  const auto start = io_.now;
  Step();
  EXPECT_FALSE(socket_->filtered);
  EXPECT_FALSE(engine_.Counters().replyFilterOn);
  socket_->drops = 5;
  Step();
  EXPECT_TRUE(socket_->filtered);
  EXPECT_TRUE(engine_.Counters().replyFilterOn);
  EXPECT_EQ(engine_.Counters().replyFilterEngagements, 1u);
  // Later drops keep it on, counted from the last of them.
  RunUntil(start + 5s);
  socket_->drops = 9;
  RunUntil(start + 5s + kReplyFilterHold - 20ms);
  EXPECT_TRUE(socket_->filtered);
  RunUntil(start + 5s + kReplyFilterHold + 20ms);
  EXPECT_FALSE(socket_->filtered);
  EXPECT_FALSE(engine_.Counters().replyFilterOn);
  EXPECT_EQ(socket_->attaches, 1);

  const auto back = io_.now;
  socket_->drops = 12;
  Step();
  EXPECT_TRUE(socket_->filtered);
  RunUntil(back + 2 * kReplyFilterHold - 20ms);
  EXPECT_TRUE(socket_->filtered);
  RunUntil(back + 2 * kReplyFilterHold + 20ms);
  EXPECT_FALSE(socket_->filtered);

  RunUntil(io_.now + 5 * kReplyFilterHold, 100ms);
  const auto quietThen = io_.now;
  socket_->drops = 13;
  Step();
  EXPECT_TRUE(socket_->filtered);
  RunUntil(quietThen + kReplyFilterHold + 20ms);
  EXPECT_FALSE(socket_->filtered);
  EXPECT_EQ(engine_.Counters().replyFilterEngagements, 3u);
}

// Through the filter a sample of the foreign replies still comes: while
// they come the flood goes on, and the filter stays on without drops.
// Replies with our data, from anyone, are no sign of it.
TEST_F(EchoEngineTest, ForeignRepliesThroughTheFilterKeepItOn) {
  using hopvane::probe::kReplyFilterHold;
  StartGroup({Ip("192.0.2.142")});
  Step();
  socket_->drops = 5;
  Step();
  ASSERT_TRUE(socket_->filtered);
  Readiness readable;
  readable.readable[0] = true;
  const auto arrive = [&](std::string_view data) {
    socket_->Arrive(Ip("203.0.113.9"), icmptest::Echo(0, 0x77, 1, data),
                    FakeSocket::Realtime(io_.now));
    Step(readable);
  };
  const auto until = io_.now + 3 * kReplyFilterHold;
  while (io_.now < until) {
    RunUntil(io_.now + 1s);
    arrive("flood");
  }
  EXPECT_TRUE(socket_->filtered);
  const auto lastForeign = io_.now;
  RunUntil(lastForeign + kReplyFilterHold / 2);
  arrive("Hopvane");
  RunUntil(lastForeign + kReplyFilterHold + 20ms);
  EXPECT_FALSE(socket_->filtered);
  EXPECT_EQ(socket_->attaches, 1);
}

// A filter the kernel refuses leaves the engine as it was (no engagement
// counted, no attempt every turn); the next drops try again.
TEST_F(EchoEngineTest, AReplyFilterRefusedIsTriedAgainAtTheNextDrops) {
  StartGroup({Ip("192.0.2.142")});
  Step();
  socket_->refuseFilter = true;
  socket_->drops = 1;
  Step();
  RunUntil(io_.now + 1s);
  EXPECT_EQ(socket_->attaches, 1);
  EXPECT_FALSE(engine_.Counters().replyFilterOn);
  EXPECT_EQ(engine_.Counters().replyFilterEngagements, 0u);
  socket_->refuseFilter = false;
  socket_->drops = 2;
  Step();
  EXPECT_TRUE(socket_->filtered);
  EXPECT_EQ(engine_.Counters().replyFilterEngagements, 1u);
}

}  // namespace
