// Channel, WaitGroup and stop tokens: the pieces every engine's tasks share.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "hopvane/channel.h"
#include "hopvane/task.h"
#include "hopvane/waitgroup.h"

using namespace std::chrono_literals;
using hopvane::Channel;
using hopvane::WaitGroup;

namespace {

// Polls until `condition` holds; false if it still does not after `limit`.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool Eventually(const std::atomic<bool>& flag) {
  return Eventually([&] { return flag.load(); });
}

// True once `n` callers are blocked on `waitable` (a Channel or a WaitGroup).
template <typename Waitable>
bool WaitersBlocked(const Waitable& waitable, std::size_t n) {
  return Eventually([&] { return static_cast<std::size_t>(waitable.Waiting()) == n; });
}

}  // namespace

TEST(Channel, KeepsOrderAndDrainsAfterClose) {
  Channel<int> ch(3);
  ch.Send(1);
  ch.Send(2);
  ch.Send(3);
  ch.Close();
  std::vector<int> got;
  while (auto v = ch.Receive({})) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(ch.Receive({}).has_value());  // stays closed
}

TEST(Channel, SendOnClosedChannelIsDropped) {
  Channel<int> ch(1);
  ch.Close();
  ch.Send(7);
  EXPECT_FALSE(ch.Send(8, {}));
  EXPECT_FALSE(ch.Receive({}).has_value());
}

TEST(Channel, SendWaitsWhileFull) {
  Channel<int> ch(2);
  ch.Send(1);
  ch.Send(2);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ch.Send(3);
    sent = true;
  });
  ASSERT_TRUE(WaitersBlocked(ch, 1)) << "a full channel must hold the sender back";
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(ch.Receive({}), 1);
  EXPECT_TRUE(Eventually(sent));
  sender.join();
  EXPECT_EQ(ch.Receive({}), 2);
  EXPECT_EQ(ch.Receive({}), 3);
}

TEST(Channel, UnbufferedSendReturnsOnlyOnceTaken) {
  Channel<int> ch(0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ch.Send(42);
    sent = true;
  });
  ASSERT_TRUE(WaitersBlocked(ch, 1)) << "nobody has received yet";
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(ch.Receive({}), 42);
  EXPECT_TRUE(Eventually(sent));
  sender.join();
}

TEST(Channel, UnbufferedSendGivesUpOnCancelAndTakesItsItemBack) {
  Channel<int> ch(0);
  std::stop_source source;
  std::atomic<bool> result{true}, returned{false};
  std::thread sender([&] {
    result = ch.Send(1, source.get_token());
    returned = true;
  });
  // Cancelled while its item is parked, not before the send began.
  ASSERT_TRUE(WaitersBlocked(ch, 1));
  source.request_stop();
  ASSERT_TRUE(Eventually(returned));
  sender.join();
  EXPECT_FALSE(result.load());
  // The withdrawn item must not reach a later receiver.
  ch.Close();
  EXPECT_FALSE(ch.Receive({}).has_value());
}

TEST(Channel, CancellationWinsOverAReadyItem) {
  Channel<int> ch(1);
  ch.Send(5);
  std::stop_source source;
  source.request_stop();
  EXPECT_FALSE(ch.Receive(source.get_token()).has_value());
  EXPECT_EQ(ch.Receive({}), 5) << "the item is still there for others";
}

TEST(Channel, CancelWakesABlockedReceiver) {
  Channel<int> ch(0);
  std::stop_source source;
  std::atomic<bool> returned{false};
  std::optional<int> got = 0;
  std::thread receiver([&] {
    got = ch.Receive(source.get_token());
    returned = true;
  });
  ASSERT_TRUE(WaitersBlocked(ch, 1));
  source.request_stop();
  ASSERT_TRUE(Eventually(returned));
  receiver.join();
  EXPECT_FALSE(got.has_value());
}

// Every item sent by many senders reaches exactly one of many receivers.
TEST(Channel, ManySendersAndReceivers) {
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{16}}) {
    SCOPED_TRACE(capacity);
    Channel<int> ch(capacity);
    constexpr int kSenders = 8, kPerSender = 500, kReceivers = 4;
    std::vector<std::vector<int>> received(kReceivers);
    std::vector<std::thread> receivers;
    for (int r = 0; r < kReceivers; ++r)
      receivers.emplace_back([&, r] {
        while (auto v = ch.Receive({})) received[r].push_back(*v);
      });
    WaitGroup senders;
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
      senders.Add();
      threads.emplace_back([&, s] {
        for (int i = 0; i < kPerSender; ++i) ch.Send(s * kPerSender + i);
        senders.Done();
      });
    }
    senders.Wait();
    ch.Close();
    for (auto& t : threads) t.join();
    for (auto& t : receivers) t.join();

    std::multiset<int> all;
    for (auto& part : received) {
      all.insert(part.begin(), part.end());
      // One sender's items reach any single receiver in sending order.
      std::vector<int> last(kSenders, -1);
      for (int v : part) {
        EXPECT_GT(v, last[v / kPerSender]);
        last[v / kPerSender] = v;
      }
    }
    ASSERT_EQ(all.size(), size_t{kSenders * kPerSender});
    int expected = 0;
    for (int v : all) EXPECT_EQ(v, expected++);
  }
}

TEST(WaitGroup, WaitReturnsWhenAllDone) {
  WaitGroup wg;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 10; ++i) {
    wg.Add();
    // Each finishes only once the wait below has begun.
    workers.emplace_back([&] {
      EXPECT_TRUE(WaitersBlocked(wg, 1));
      ++finished;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(finished.load(), 10);
  for (auto& t : workers) t.join();
}

TEST(WaitGroup, CancelledWaitReturnsFalse) {
  WaitGroup wg;
  wg.Add();
  std::stop_source source;
  std::thread canceller([&] {
    EXPECT_TRUE(WaitersBlocked(wg, 1));
    source.request_stop();
  });
  EXPECT_FALSE(wg.Wait(source.get_token()));
  canceller.join();
  wg.Done();
  EXPECT_TRUE(wg.Wait(std::stop_token{}));
}

// A cancel function recorded in a job list: idempotent and safe from any thread.
TEST(Cancellation, ConcurrentStopRequestsAreIdempotent) {
  std::stop_source source;
  std::atomic<int> callbacks{0};
  std::stop_callback callback(source.get_token(), [&] { ++callbacks; });
  std::vector<std::thread> cancellers;
  for (int i = 0; i < 8; ++i)
    cancellers.emplace_back([source]() mutable { source.request_stop(); });
  for (auto& t : cancellers) t.join();
  EXPECT_TRUE(source.stop_requested());
  EXPECT_EQ(callbacks.load(), 1);
}

// The pause of every ping and trace task: the whole duration, or until stopped.
TEST(Pause, LastsItsWholeDurationUnlessStopped) {
  std::stop_source source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(hopvane::PauseFor(source.get_token(), 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_TRUE(hopvane::PauseFor(source.get_token(), -5ms));  // nothing left to wait

  source.request_stop();
  EXPECT_FALSE(hopvane::PauseFor(source.get_token(), 1h));  // stopped before: no wait at all
}

// One stop ends every pause at once, however far each had got.
TEST(Pause, OneStopEndsManyPauses) {
  std::stop_source source;
  constexpr int kPausers = 64;
  std::atomic<int> started{0}, ended{0};
  std::vector<std::thread> pausers;
  for (int i = 0; i < kPausers; ++i) {
    pausers.emplace_back([&, token = source.get_token()] {
      ++started;
      EXPECT_FALSE(hopvane::PauseFor(token, 1h));
      ++ended;
    });
  }
  ASSERT_TRUE(Eventually([&] { return started.load() == kPausers; }));
  EXPECT_EQ(ended.load(), 0);
  source.request_stop();
  for (auto& t : pausers) t.join();
  EXPECT_EQ(ended.load(), kPausers);
}
