// A ping group's statistics against the truth at the far end, on the test
// network (netns/testnet.sh). dst drops every fourth echo request to
// 192.0.2.203 and nftables there counts what arrived and what it dropped;
// the test itself answers for 192.0.2.202 from dst, after delays it draws
// from a fixed seed and logs. One run of two minutes feeds the suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/probe/probe_engine.h"
#include "hopvane/stats/ping_stats.h"
#include "hopvane/stats/stats_export.h"
#include "netns_gtest.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hopvane::IpAddress;
using hopvane::PingFigures;
using hopvane::PingStats;
using hopvane::probe::PingEvent;
using netns::Eventually;

constexpr const char* kDropping = "192.0.2.203";  // dst drops the 4th, 8th, ... request
constexpr const char* kDelayed = "192.0.2.202";   // answered by DelayedResponder
constexpr std::int64_t kResults = 60;             // per target, at least
constexpr auto kMinDelay = 20ms;
constexpr auto kMaxDelay = 200ms;
constexpr std::uint32_t kSeed = 20261216;
// The most a round trip may exceed the delay applied: the way to dst and
// back, and reading the clock just before the send.
constexpr auto kWayThereAndBack = 5ms;

IpAddress Ip(const char* text) { return *IpAddress::FromText(text); }

// One answer of the responder: the request's sequence number and the delay
// between the request reaching dst and the reply leaving it.
struct AppliedDelay {
  std::uint16_t sequence = 0;
  std::chrono::nanoseconds delay{};
};

// Answers every IPv4 echo request for kDelayed that reaches dst, one at a
// time, after a delay drawn between kMinDelay and kMaxDelay. A group probes a
// target again only after its result, so no request waits behind another.
class DelayedResponder {
 public:
  // False when dst could not be entered or its sockets not opened.
  bool Start() {
    auto started = ready_.get_future();
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    return started.get();
  }
  // The answers sent, in order; call after Stop.
  std::vector<AppliedDelay> Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return log_;
  }
  // A request came without the kernel's receive time, and was not answered;
  // call after Stop.
  bool Unstamped() const { return unstamped_; }

 private:
  void Run(std::stop_token stop) {
    if (!netns::Enter("HOPVANE_NS_DST")) return ready_.set_value(false);
    netns::Capture capture("r3");
    netns::Injector injector;
    ready_.set_value(capture.Ok() && injector.Ok());
    if (!capture.Ok() || !injector.Ok()) return;
    std::minstd_rand draw(kSeed);
    const auto spread = static_cast<std::uint32_t>((kMaxDelay - kMinDelay).count()) + 1;
    while (!stop.stop_requested()) {
      const auto packet = capture.NextIncomingStamped(Clock::now() + 50ms);
      if (!packet) continue;
      const auto request = netns::AsEchoRequest(packet->packet);
      if (!request || request->destination.Text() != kDelayed) continue;
      // The delay counts from when the request reached dst, as the kernel
      // stamped it, not from when this thread woke to read it: on a busy
      // machine the two are milliseconds apart.
      if (!packet->arrived) {
        unstamped_ = true;
        continue;
      }
      const auto arrived = *packet->arrived;
      const auto delay = kMinDelay + std::chrono::milliseconds(draw() % spread);
      std::this_thread::sleep_until(arrived + delay);
      netns::Packet reply = request->icmp;
      reply[0] = std::byte{0};  // the same identifier, sequence and data, as a host's stack does
      const auto sent = std::chrono::system_clock::now();
      if (injector.SendIcmp(kDelayed, request->source.Text().c_str(), reply))
        log_.push_back({request->sequence, sent - arrived});
    }
  }

  std::promise<bool> ready_;
  std::jthread thread_;
  // The responder's thread only, until it is joined.
  std::vector<AppliedDelay> log_;
  bool unstamped_ = false;
};

// The requests for kDropping that nftables in dst counted.
struct DropCount {
  std::int64_t arrived = -1;
  std::int64_t dropped = -1;
};

// A named counter of dst's table inet hopvane; -1 when it cannot be read.
std::int64_t DstCounter(const char* name) {
  const char* dst = std::getenv("HOPVANE_NS_DST");
  if (dst == nullptr) return -1;
  const std::string command =
      std::string("ip netns exec '") + dst + "' nft list counter inet hopvane " + name;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long long packets = -1;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (std::sscanf(line, " packets %lld", &packets) == 1) break;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
  }
  return pclose(pipe) == 0 ? packets : -1;
}

// The round-trip figures the delays applied must show: mean, population
// deviation and mean absolute difference of successive delays; ns.
struct DelayTruth {
  double mean = 0;
  double stdev = 0;
  double jitter = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
};

DelayTruth TruthOf(std::span<const AppliedDelay> log) {
  DelayTruth truth;
  if (log.empty()) return truth;
  const auto n = static_cast<double>(log.size());
  truth.min = truth.max = log.front().delay.count();
  for (const auto& entry : log) {
    truth.mean += static_cast<double>(entry.delay.count()) / n;
    truth.min = std::min(truth.min, entry.delay.count());
    truth.max = std::max(truth.max, entry.delay.count());
  }
  for (const auto& entry : log) {
    const double off = static_cast<double>(entry.delay.count()) - truth.mean;
    truth.stdev += off * off / n;
  }
  truth.stdev = std::sqrt(truth.stdev);
  for (std::size_t i = 1; i < log.size(); ++i)
    truth.jitter += static_cast<double>(std::abs((log[i].delay - log[i - 1].delay).count())) /
                    static_cast<double>(log.size() - 1);
  return truth;
}

// One group of both targets, the records its sink kept, and the truth from
// dst and the responder. Other forms of the figures (exports) are checked
// against the same run.
struct GroupRun {
  std::string problem;  // empty when the run went as planned
  std::optional<PingStats> dropping;
  std::optional<PingStats> delayed;
  DropCount drops;
  std::vector<AppliedDelay> answers;
};

// The sink's side: the engine's thread adds, the test reads.
struct Records {
  explicit Records(hopvane::WallTime start) : byTarget{PingStats(start), PingStats(start)} {}
  std::int64_t Sent(std::size_t target) {
    std::lock_guard lock(mutex);
    return byTarget[target].Summary().sent;
  }
  std::mutex mutex;
  std::vector<PingStats> byTarget;
};

GroupRun ProbeBoth() {
  GroupRun run;
  DelayedResponder responder;
  if (!responder.Start()) {
    run.problem = "cannot capture and send in dst";
    responder.Stop();
    return run;
  }
  auto records = std::make_shared<Records>(std::chrono::system_clock::now());
  // The engine may hold the sink a moment past the group's end.
  hopvane::PingSink sink = [records](std::span<const PingEvent> events) {
    const auto at = std::chrono::system_clock::now();
    std::lock_guard lock(records->mutex);
    for (const auto& event : events)
      if (event.kind == PingEvent::Kind::kResult)
        records->byTarget[event.target].Add(at, event.roundTrip);
  };
  std::stop_source stop;
  if (!hopvane::StartPingGroup({Ip(kDropping), Ip(kDelayed)}, stop.get_token(), sink)) {
    run.problem = "the group did not start";
    responder.Stop();
    return run;
  }
  // 15 rounds of three replies (1 s each) and a loss (4 s and the pause).
  const bool enough = Eventually(
      [&] { return records->Sent(0) >= kResults && records->Sent(1) >= kResults; }, 240s);
  stop.request_stop();
  const bool ended = Eventually([] { return hopvane::LivePingTargets() == 0; }, 30s);
  run.answers = responder.Stop();
  run.drops = {DstCounter("echo203_arrived"), DstCounter("echo203_dropped")};
  {
    std::lock_guard lock(records->mutex);
    run.dropping = records->byTarget[0];
    run.delayed = records->byTarget[1];
  }
  if (!enough) run.problem = "fewer than 60 results per target after 4 minutes";
  if (responder.Unstamped()) run.problem = "the capture in dst got no kernel receive time";
  if (!ended) run.problem = "the group did not end after its stop";
  if (run.drops.arrived < 0 || run.drops.dropped < 0)
    run.problem = "cannot read dst's nftables counters";
  return run;
}

double Real(std::int64_t value) { return static_cast<double>(value); }

class StatsAgainstTruth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = std::make_unique<GroupRun>(ProbeBoth()); }
  static void TearDownTestSuite() { run_.reset(); }
  void SetUp() override { ASSERT_TRUE(run_->problem.empty()) << run_->problem; }

  // The delays behind the first `replies` answers: a last answer may have
  // been on its way at the stop.
  static DelayTruth DelaysBehind(std::int64_t replies) {
    const auto& answers = run_->answers;
    const auto covered = std::min(answers.size(), static_cast<std::size_t>(replies));
    return TruthOf(std::span(answers).first(covered));
  }

  static inline std::unique_ptr<GroupRun> run_;
};

// The figures cover every probe but one at most: one may be at dst, its
// result not known yet, when the group stops.
TEST_F(StatsAgainstTruth, LossIsWhatTheDestinationDropped) {
  const PingFigures figures = run_->dropping->Summary();
  const DropCount& dst = run_->drops;
  const std::int64_t lost = figures.sent - figures.replies;
  std::printf("%s: sent %lld, replies %lld, loss %.2f %%; dst: arrived %lld, dropped %lld\n",
              kDropping, static_cast<long long>(figures.sent),
              static_cast<long long>(figures.replies), figures.lossPercent.value_or(-1),
              static_cast<long long>(dst.arrived), static_cast<long long>(dst.dropped));
  ASSERT_GE(figures.sent, kResults);
  ASSERT_TRUE(figures.lossPercent);
  EXPECT_GE(dst.arrived - figures.sent, 0);
  EXPECT_LE(dst.arrived - figures.sent, 1);
  EXPECT_GE(dst.dropped - lost, 0);
  EXPECT_LE(dst.dropped - lost, 1);
  EXPECT_NEAR(*figures.lossPercent, 100 * Real(dst.dropped) / Real(dst.arrived),
              100 / Real(figures.sent));
  // Of the first n requests dst drops n/4, never two in a row.
  EXPECT_DOUBLE_EQ(*figures.lossPercent, 100 * Real(figures.sent / 4) / Real(figures.sent));
  ASSERT_TRUE(figures.longestLoss);
  EXPECT_EQ(figures.longestLoss->lost, 1);
  EXPECT_EQ(figures.currentLoss.has_value(), figures.sent % 4 == 0);
}

// A round trip is the delay the target applied plus the way there and back:
// a fraction of a millisecond here, a few on a busy machine. The delays
// count from when the kernel in dst received each request, so no figure
// falls short of them.
TEST_F(StatsAgainstTruth, RoundTripsAreTheDelaysTheTargetApplied) {
  const PingFigures figures = run_->delayed->Summary();
  const auto answered = static_cast<std::int64_t>(run_->answers.size());
  ASSERT_GE(figures.sent, kResults);
  EXPECT_EQ(figures.replies, figures.sent);
  EXPECT_GE(answered - figures.replies, 0);
  EXPECT_LE(answered - figures.replies, 1);
  ASSERT_TRUE(figures.roundTrip);
  ASSERT_TRUE(figures.roundTrip->jitter);
  const auto& got = *figures.roundTrip;
  const DelayTruth truth = DelaysBehind(figures.replies);
  std::printf(
      "%s: %lld replies, ms as measured (as applied): mean %.3f (%.3f), stdev %.3f (%.3f), "
      "jitter %.3f (%.3f), min %.3f (%.3f), max %.3f (%.3f)\n",
      kDelayed, static_cast<long long>(figures.replies), got.mean / 1e6, truth.mean / 1e6,
      got.stdev / 1e6, truth.stdev / 1e6, *got.jitter / 1e6, truth.jitter / 1e6,
      Real(got.min) / 1e6, Real(truth.min) / 1e6, Real(got.max) / 1e6, Real(truth.max) / 1e6);
  const double way = Real(std::chrono::nanoseconds(kWayThereAndBack).count());
  EXPECT_GE(got.mean, truth.mean);
  EXPECT_LE(got.mean, truth.mean + way);
  EXPECT_NEAR(got.stdev, truth.stdev, way);
  EXPECT_NEAR(*got.jitter, truth.jitter, way);
  EXPECT_GE(got.min, truth.min);
  EXPECT_LE(Real(got.min), Real(truth.min) + way);
  EXPECT_GE(got.max, truth.max);
  EXPECT_LE(Real(got.max), Real(truth.max) + way);
}

// What a user pastes into a ticket says the same: the CSV row of each target
// against the truth at the far end.
TEST_F(StatsAgainstTruth, TheExportedCsvTellsTheTruth) {
  const std::string csv =
      hopvane::report::PingCsv({{kDropping, kDropping, run_->dropping->Summary(), {}},
                                {kDelayed, kDelayed, run_->delayed->Summary(), {}}});
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = 0; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> fields;
    std::string_view line(csv.data() + at, end - at);
    for (std::size_t from = 0;;) {
      const std::size_t comma = line.find(',', from);
      fields.emplace_back(
          line.substr(from, comma == std::string_view::npos ? line.npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    rows.push_back(std::move(fields));
    at = end + 2;
  }
  ASSERT_EQ(rows.size(), 3u) << csv;
  ASSERT_EQ(rows[1].size(), hopvane::report::PingColumns().size()) << csv;
  // target,address,sent,received,loss_pct,last_ms,min_ms,avg_ms,max_ms,stdev_ms,jitter_ms, ...
  const std::int64_t sent = std::stoll(rows[1][2]);
  const DropCount& dst = run_->drops;
  EXPECT_NEAR(std::stod(rows[1][4]), 100 * Real(dst.dropped) / Real(dst.arrived), 100 / Real(sent));
  // Of the first n requests dst drops n/4: 25.00 after 60.
  char expected[16];
  std::snprintf(expected, sizeof expected, "%.2f", 100 * Real(sent / 4) / Real(sent));
  EXPECT_EQ(rows[1][4], expected) << "after " << sent << " probes";

  const DelayTruth truth = DelaysBehind(std::stoll(rows[2][3]));
  EXPECT_EQ(rows[2][4], "0.00");
  const double way = Real(std::chrono::nanoseconds(kWayThereAndBack).count()) / 1e6;
  EXPECT_NEAR(std::stod(rows[2][7]), truth.mean / 1e6, way);
  EXPECT_NEAR(std::stod(rows[2][9]), truth.stdev / 1e6, way);
  EXPECT_NEAR(std::stod(rows[2][10]), truth.jitter / 1e6, way);
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "ping_stats_netns_test"); }
