// Lookups against the real resolver of the test network (netns/testnet.sh):
// glibc reading the world's hosts file and asking its dnsmasq.

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/names/dns.h"
#include "hopvane/names/dns_calls.h"
#include "hopvane/names/parser.h"
#include "netns_gtest.h"

namespace {

using hopvane::Resolution;
using hopvane::detail::ResolverCallCounts;
using Clock = std::chrono::steady_clock;
using netns::Eventually;
using namespace std::chrono_literals;

constexpr const char* kForwardCancelled = "No DNS record found";
constexpr const char* kReverseFailed = "PTR record lookup timed out";
constexpr const char* kNoAddress = "Lookup failed";

// Looked up without delay in the test world.
struct TargetCase {
  const char* target;
  Resolution want;   // DNSPTR's answer
  const char* toIP;  // DNSPTRtoIP's line
};

const TargetCase kTargets[] = {
    {"alpha.example", {"198.51.100.7", true}, "198.51.100.7"},
    {"dup.alpha.example", {"198.51.100.7", true}, "198.51.100.7"},
    {"hostsonly.example", {"203.0.113.10", true}, "203.0.113.10"},
    {"localhost", {"127.0.0.1", true}, "127.0.0.1"},
    {"nosuch.alpha.invalid", {"lookup nosuch.alpha.invalid: no such host", false}, kNoAddress},
    {"unknown.alpha.example", {"lookup unknown.alpha.example: no such host", false}, kNoAddress},
    {"v6only.alpha.example", {"lookup v6only.alpha.example: no such host", false}, kNoAddress},
    {"2024", {"lookup 2024: no such host", false}, kNoAddress},
    {"10.1", {"lookup 10.1: no such host", false}, kNoAddress},
    {"127.1", {"lookup 127.1: no such host", false}, kNoAddress},
    {"0x7f.1", {"lookup 0x7f.1: no such host", false}, kNoAddress},
    {"192.0.2.1", {"host1.alpha.example", true}, "192.0.2.1"},
    {"198.51.100.7", {"alpha.example", true}, "198.51.100.7"},
    {"192.0.2.98", {"dotted.alpha.example", true}, "192.0.2.98"},
    {"192.0.2.99", {"twodots.alpha.example.", true}, "192.0.2.99"},
    {"192.0.2.77", {kReverseFailed, false}, "192.0.2.77"},
    {"010.1.1.1", {kReverseFailed, false}, "010.1.1.1"},
};

// Never answered: glibc waits about 20 s before it gives up.
const char* const kHangingName = "hang.alpha.example";
const char* const kHangingAddress = "203.0.113.254";

void ExpectResolution(const Resolution& got, const Resolution& want, const std::string& target) {
  EXPECT_EQ(got.answer, want.answer) << target;
  EXPECT_EQ(got.success, want.success) << target;
}

std::vector<std::string> Strings(std::initializer_list<const char*> items) {
  return {items.begin(), items.end()};
}

std::size_t OpenFds() {
  std::size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Resolver calls made since `before`, as counted by the engine.
ResolverCallCounts Since(const ResolverCallCounts& before) {
  const ResolverCallCounts now = hopvane::detail::ResolverCalls();
  return {now.started - before.started, now.answered - before.answered, now.ended - before.ended};
}

// True once no resolver call is left (every worker gone), within `limit`.
bool NoResolverCallsLive(std::chrono::seconds limit) {
  return Eventually([] { return hopvane::detail::LiveResolverCalls() == 0; }, limit);
}

TEST(DnsLookup, EachTargetAloneAndInOneBatch) {
  std::vector<std::string> targets;
  for (const TargetCase& c : kTargets) {
    targets.push_back(c.target);
    const Resolution alone = hopvane::CheckIPv4(c.target) ? hopvane::PTRLookup({}, c.target)
                                                          : hopvane::DNSLookup({}, c.target);
    ExpectResolution(alone, c.want, c.target);
  }

  const auto [map, order] = hopvane::DNSPTR({}, targets);
  EXPECT_EQ(order, targets);
  EXPECT_EQ(map.size(), targets.size());
  for (const TargetCase& c : kTargets) {
    const auto it = map.find(c.target);
    ASSERT_NE(it, map.end()) << c.target;
    ExpectResolution(it->second, c.want, c.target);
  }

  std::vector<std::string> toIP;
  for (const TargetCase& c : kTargets) toIP.push_back(c.toIP);
  EXPECT_EQ(hopvane::DNSPTRtoIP({}, targets), toIP);
}

TEST(DnsLookup, RepeatedTargetHasOneEntryAndEveryPlace) {
  const auto targets = Strings({"alpha.example", "192.0.2.1", "alpha.example", "192.0.2.1"});
  const auto [map, order] = hopvane::DNSPTR({}, targets);
  EXPECT_EQ(order, targets);
  ASSERT_EQ(map.size(), 2u);
  ExpectResolution(map.at("alpha.example"), {"198.51.100.7", true}, "alpha.example");
  ExpectResolution(map.at("192.0.2.1"), {"host1.alpha.example", true}, "192.0.2.1");

  EXPECT_EQ(hopvane::DNSPTRtoIP({}, targets),
            Strings({"198.51.100.7", "192.0.2.1", "198.51.100.7", "192.0.2.1"}));
}

TEST(DnsLookup, EmptyBatchAnswersEmpty) {
  const auto [map, order] = hopvane::DNSPTR({}, {});
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(hopvane::DNSPTRtoIP({}, {}).empty());
}

// A reverse query for the hanging address would hold the batch for 20 s.
TEST(DnsLookup, AddressTargetsOfToIPAreNotLookedUp) {
  const auto targets = Strings({kHangingAddress, "192.0.2.77", "010.1.1.1"});
  const ResolverCallCounts before = hopvane::detail::ResolverCalls();
  EXPECT_EQ(hopvane::DNSPTRtoIP({}, targets), targets);
  EXPECT_EQ(Since(before).started, 0u);
}

// Many lookups at once must not run out of threads or descriptors, and must
// give back both once answered.
TEST(DnsLookup, ThreeHundredTargetsAtOnce) {
  std::vector<std::string> targets;
  std::vector<std::string> answers;
  for (int n = 0; n < 150; ++n) {
    targets.push_back("h-198-18-0-" + std::to_string(n) + ".bulk.example");
    answers.push_back("198.18.0." + std::to_string(n));
    targets.push_back("198.18.1." + std::to_string(n));
    answers.push_back("h-198-18-1-" + std::to_string(n) + ".bulk.example");
  }
  ASSERT_TRUE(NoResolverCallsLive(60s)) << "resolver calls of earlier tests still run";
  const std::size_t fds = OpenFds();

  for (int round = 0; round < 2; ++round) {
    const ResolverCallCounts before = hopvane::detail::ResolverCalls();
    const auto [map, order] = hopvane::DNSPTR({}, targets);
    ASSERT_EQ(map.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
      ExpectResolution(map.at(targets[i]), {answers[i], true}, targets[i]);
    const ResolverCallCounts calls = Since(before);
    EXPECT_EQ(calls.started, targets.size()) << "round " << round;
    EXPECT_EQ(calls.answered, targets.size()) << "round " << round;
    EXPECT_TRUE(NoResolverCallsLive(30s))
        << "round " << round << ": " << hopvane::detail::LiveResolverCalls() << " still run";
    EXPECT_LE(OpenFds(), fds) << "round " << round;
  }

  const std::vector<std::string> lines = hopvane::DNSPTRtoIP({}, targets);
  ASSERT_EQ(lines.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); i += 2) {
    EXPECT_EQ(lines[i], answers[i]);
    EXPECT_EQ(lines[i + 1], targets[i + 1]);
  }
  EXPECT_LE(OpenFds(), fds);
}

// Bulk targets whose answers follow from their number n (0..511).
struct BulkFamily {
  std::string (*target)(int n);
  Resolution (*want)(int n);
};

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "text" + string.
std::string Numbered(const char* prefix, int n, const char* suffix) {
  std::string text = prefix;
  text += std::to_string(n);
  text += suffix;
  return text;
}

std::string BulkOctets(int n) { return std::to_string(n / 256) + "." + std::to_string(n % 256); }
std::string BulkName(int n) {
  return "h-198-18-" + std::to_string(n / 256) + "-" + std::to_string(n % 256) + ".bulk.example";
}

const BulkFamily kBulkFamilies[] = {
    // Synthesised PTRs and their names.
    {[](int n) { return "198.18." + BulkOctets(n); },
     [](int n) {
       return Resolution{BulkName(n), true};
     }},
    {BulkName,
     [](int n) {
       return Resolution{"198.18." + BulkOctets(n), true};
     }},
    // NXDOMAIN at once, reverse and forward.
    {[](int n) { return "198.18." + BulkOctets(n + 1024); },
     [](int) {
       return Resolution{kReverseFailed, false};
     }},
    {[](int n) { return Numbered("n", n, ".nosuch.alpha.invalid"); },
     [](int n) {
       return Resolution{Numbered("lookup n", n, ".nosuch.alpha.invalid: no such host"), false};
     }},
};

// Waits for the resolver calls of earlier tests, then counts the peak afresh.
// The resolver calls a batch runs at once.
constexpr auto kPool = static_cast<std::int64_t>(hopvane::detail::kMaxResolverWorkers);

void StartCountingPeak() {
  ASSERT_TRUE(NoResolverCallsLive(60s)) << "resolver calls of earlier tests still run";
  hopvane::detail::ResetPeakResolverCalls();
}

// A batch far larger than its pool of workers: every target gets its own
// answer, the lines keep the input order, and no more than the pool's resolver calls
// run at once.
TEST(DnsBatch, TwoThousandTargetsAnswerInOrderWithinTheWorkerLimit) {
  std::vector<std::string> targets;
  std::vector<Resolution> wants;
  for (int n = 0; targets.size() < 2000; ++n)
    for (const BulkFamily& family : kBulkFamilies) {
      targets.push_back(family.target(n));
      wants.push_back(family.want(n));
    }
  StartCountingPeak();

  const ResolverCallCounts before = hopvane::detail::ResolverCalls();
  const auto [map, order] = hopvane::DNSPTR({}, targets);
  EXPECT_EQ(order, targets);
  ASSERT_EQ(map.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    ExpectResolution(map.at(targets[i]), wants[i], targets[i]);
  EXPECT_EQ(Since(before).started, targets.size());
  EXPECT_EQ(Since(before).answered, targets.size());

  const std::vector<std::string> lines = hopvane::DNSPTRtoIP({}, targets);
  ASSERT_EQ(lines.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const bool name = !hopvane::CheckIPv4(targets[i]);
    EXPECT_EQ(lines[i], !name              ? targets[i]
                        : wants[i].success ? wants[i].answer
                                           : kNoAddress)
        << targets[i];
  }

  EXPECT_TRUE(NoResolverCallsLive(30s)) << hopvane::detail::LiveResolverCalls() << " still run";
  EXPECT_LE(hopvane::detail::PeakResolverCalls(), kPool);
}

// Every worker stuck on a name that is never answered: the batch still
// returns once cancelled, untaken queries answer their cancellation text, and
// no worker takes another query afterwards.
TEST(DnsBatch, CancelWhileEveryWorkerHangs) {
  std::vector<std::string> targets = Strings({"alpha.example", "192.0.2.1"});
  for (int n = 0; n < 200; ++n) targets.push_back(Numbered("h", n, ".hang.alpha.example"));
  targets.push_back("web.alpha.example");
  targets.push_back("198.51.100.7");
  StartCountingPeak();

  const ResolverCallCounts before = hopvane::detail::ResolverCalls();
  std::stop_source source;
  auto batch =
      std::async(std::launch::async, [&] { return hopvane::DNSPTR(source.get_token(), targets); });
  // The two answered calls free their workers for hanging ones.
  const auto begun = static_cast<std::uint64_t>(kPool + 2);
  EXPECT_TRUE(Eventually(
      [&] { return Since(before).started >= begun && Since(before).answered >= 2; }, 30s))
      << Since(before).started << " calls begun, " << Since(before).answered << " answered";
  EXPECT_EQ(hopvane::detail::PeakResolverCalls(), kPool);
  EXPECT_EQ(batch.wait_for(0s), std::future_status::timeout) << "returned before cancel";
  source.request_stop();
  const auto [map, order] = batch.get();

  ASSERT_EQ(map.size(), targets.size());
  ExpectResolution(map.at("alpha.example"), {"198.51.100.7", true}, "alpha.example");
  ExpectResolution(map.at("192.0.2.1"), {"host1.alpha.example", true}, "192.0.2.1");
  for (std::size_t i = 2; i < targets.size() - 1; ++i)
    ExpectResolution(map.at(targets[i]), {kForwardCancelled, false}, targets[i]);
  ExpectResolution(map.at("198.51.100.7"), {kReverseFailed, false}, "198.51.100.7");

  // The hanging calls end with glibc's time-out; then every worker is gone.
  EXPECT_TRUE(NoResolverCallsLive(90s)) << hopvane::detail::LiveResolverCalls() << " still run";
  EXPECT_EQ(Since(before).started, begun);
  EXPECT_EQ(Since(before).answered, 2u);
  EXPECT_EQ(Since(before).ended, begun);
  EXPECT_EQ(hopvane::detail::PeakResolverCalls(), kPool);
}

// Lifts the limit on worker starts when the test ends, however it ends.
struct WorkerStartLimit {
  explicit WorkerStartLimit(int count) { hopvane::detail::LimitWorkerStarts(count); }
  ~WorkerStartLimit() { hopvane::detail::LimitWorkerStarts(-1); }
};

// With fewer workers than wanted the batch still answers everything; with
// none, every query answers why.
TEST(DnsBatch, WorkersThatCannotStart) {
  const auto targets = Strings({"alpha.example", "192.0.2.1", "2024", "198.18.0.9",
                                "h-198-18-1-3.bulk.example", "nosuch.alpha.invalid"});
  const Resolution answered[] = {{"198.51.100.7", true},
                                 {"host1.alpha.example", true},
                                 {"lookup 2024: no such host", false},
                                 {"h-198-18-0-9.bulk.example", true},
                                 {"198.18.1.3", true},
                                 {"lookup nosuch.alpha.invalid: no such host", false}};
  const Resolution unstarted[] = {
      {"lookup alpha.example: Resource temporarily unavailable", false},
      {kReverseFailed, false},
      {"lookup 2024: no such host", false},
      {kReverseFailed, false},
      {"lookup h-198-18-1-3.bulk.example: Resource temporarily "
       "unavailable",
       false},
      {"lookup nosuch.alpha.invalid: Resource temporarily unavailable", false}};
  for (const int workers : {0, 1, 2}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    StartCountingPeak();
    const ResolverCallCounts before = hopvane::detail::ResolverCalls();
    std::pair<hopvane::ResolutionMap, std::vector<std::string>> result;
    {
      const WorkerStartLimit limit(workers);
      result = hopvane::DNSPTR({}, targets);
    }
    const auto& wants = workers == 0 ? unstarted : answered;
    for (std::size_t i = 0; i < targets.size(); ++i)
      ExpectResolution(result.first.at(targets[i]), wants[i], targets[i]);
    // "2024" needs no resolver call.
    EXPECT_EQ(Since(before).started, targets.size() - 1);
    EXPECT_EQ(Since(before).answered, workers == 0 ? 0u : targets.size() - 1);
    EXPECT_TRUE(NoResolverCallsLive(30s));
    EXPECT_LE(hopvane::detail::PeakResolverCalls(), std::max(workers, 1));
  }
}

// A lookup nobody cancels waits for the resolver, however long it takes.
// Abandoned resolver calls finish on their own at the same moment, deliver
// into state nobody reads any more, and their threads end; under
// ThreadSanitizer this is where a late write would show.
TEST(DnsHanging, LookupsWaitForTheResolverAndAbandonedThreadsEnd) {
  // Abandoned calls of earlier cancellations would end while this one counts.
  ASSERT_TRUE(NoResolverCallsLive(60s)) << "resolver calls of earlier tests still run";
  const ResolverCallCounts before = hopvane::detail::ResolverCalls();
  {
    std::stop_source source;
    std::vector<std::string> targets(20, kHangingName);  // one lookup
    targets.push_back(kHangingAddress);
    auto batch = std::async(std::launch::async,
                            [&] { return hopvane::DNSPTR(source.get_token(), targets); });
    EXPECT_TRUE(Eventually([&] { return Since(before).started >= 2; }, 30s));
    source.request_stop();
    EXPECT_EQ(batch.get().first.size(), 2u);
  }
  // One resolver call per distinct target, not per place in the list; the
  // batch has returned, so it has begun every call it will make.
  EXPECT_EQ(Since(before).started, 2u);
  EXPECT_EQ(Since(before).answered, 0u);

  const auto started = Clock::now();
  const Resolution patient = hopvane::DNSLookup({}, kHangingName);
  const auto took = Clock::now() - started;
  ExpectResolution(patient,
                   {"lookup hang.alpha.example: Temporary failure in name resolution", false},
                   kHangingName);
  // glibc's own time-out, not ours: a busy machine only makes it longer.
  EXPECT_GT(took, 10s) << Ms(took) << " ms";
  EXPECT_EQ(Since(before).answered, 1u);

  EXPECT_TRUE(NoResolverCallsLive(30s))
      << hopvane::detail::LiveResolverCalls() << " resolver calls still run";
  EXPECT_EQ(Since(before).ended, 3u);
}

// Runs `lookup` on its own thread and cancels it once it has begun `calls`
// resolver calls and all but `hanging` of them have answered. Checks that the
// lookup then returned without waiting for the hanging ones.
template <typename Lookup>
auto CancelWhileHanging(std::uint64_t calls, std::uint64_t hanging, Lookup lookup) {
  const ResolverCallCounts before = hopvane::detail::ResolverCalls();
  std::stop_source source;
  auto result = std::async(std::launch::async, [&] { return lookup(source.get_token()); });
  // The hanging calls need 20 s; everything else answers in milliseconds.
  EXPECT_TRUE(Eventually(
      [&] {
        const ResolverCallCounts now = Since(before);
        return now.started >= calls && now.answered >= calls - hanging;
      },
      30s))
      << Since(before).started << " calls begun, " << Since(before).answered << " answered";
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout) << "returned before cancel";
  source.request_stop();
  auto value = result.get();
  // Had it waited for the hanging calls, they would count as answered.
  EXPECT_EQ(Since(before).started, calls);
  EXPECT_EQ(Since(before).answered, calls - hanging) << "the lookup waited for the resolver";
  return value;
}

TEST(DnsCancel, PendingLookupsAnswerAtOnceAnsweredOnesKeepTheirAnswers) {
  const auto targets = Strings({kHangingName, "alpha.example", kHangingAddress, "hostsonly.example",
                                "192.0.2.1", "nosuch.alpha.invalid"});
  const auto [map, order] = CancelWhileHanging(
      6, 2, [&](std::stop_token stop) { return hopvane::DNSPTR(stop, targets); });
  EXPECT_EQ(order, targets);
  ASSERT_EQ(map.size(), targets.size());
  ExpectResolution(map.at(kHangingName), {kForwardCancelled, false}, kHangingName);
  ExpectResolution(map.at(kHangingAddress), {kReverseFailed, false}, kHangingAddress);
  ExpectResolution(map.at("alpha.example"), {"198.51.100.7", true}, "alpha.example");
  ExpectResolution(map.at("hostsonly.example"), {"203.0.113.10", true}, "hostsonly.example");
  ExpectResolution(map.at("192.0.2.1"), {"host1.alpha.example", true}, "192.0.2.1");
  ExpectResolution(map.at("nosuch.alpha.invalid"),
                   {"lookup nosuch.alpha.invalid: no such host", false}, "nosuch.alpha.invalid");
}

TEST(DnsCancel, ToIPKeepsInputOrderWhateverAnsweredFirst) {
  const auto targets = Strings({kHangingName, "alpha.example", kHangingAddress, "hostsonly.example",
                                kHangingName, "web.alpha.example"});
  // Four distinct names; the address target is not looked up.
  const auto lines = CancelWhileHanging(
      4, 1, [&](std::stop_token stop) { return hopvane::DNSPTRtoIP(stop, targets); });
  EXPECT_EQ(lines, Strings({kNoAddress, "198.51.100.7", kHangingAddress, "203.0.113.10", kNoAddress,
                            "198.51.100.8"}));
}

TEST(DnsCancel, SingleLookupsAnswerTheirCancellationText) {
  const auto forward = CancelWhileHanging(
      1, 1, [](std::stop_token stop) { return hopvane::DNSLookup(stop, kHangingName); });
  ExpectResolution(forward, {kForwardCancelled, false}, kHangingName);

  const auto reverse = CancelWhileHanging(
      1, 1, [](std::stop_token stop) { return hopvane::PTRLookup(stop, kHangingAddress); });
  ExpectResolution(reverse, {kReverseFailed, false}, kHangingAddress);
}

TEST(DnsCancel, CancelledBeforeTheBatchStartsAnswersEverythingCancelled) {
  std::stop_source source;
  source.request_stop();
  const auto [map, order] =
      hopvane::DNSPTR(source.get_token(), Strings({"alpha.example", "192.0.2.1"}));
  ExpectResolution(map.at("alpha.example"), {kForwardCancelled, false}, "alpha.example");
  ExpectResolution(map.at("192.0.2.1"), {kReverseFailed, false}, "192.0.2.1");
}

}  // namespace

// Outside the test world these lookups would go to the host's own resolver.
int main(int argc, char** argv) { return netns::Main(argc, argv, "dns_netns_test"); }
