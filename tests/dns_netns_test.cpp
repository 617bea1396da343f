// Lookups against the real resolver of the test network (netns/testnet.sh):
// glibc reading the world's hosts file and asking its dnsmasq.

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/dns.h"
#include "hopvane/parser.h"

namespace {

using hopvane::Resolution;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kForwardCancelled = "No DNS record found";
constexpr const char* kReverseFailed = "PTR record lookup timed out";
constexpr const char* kNoAddress = "Lookup failed";

// Looked up without delay in the test world.
struct TargetCase {
  const char* target;
  Resolution want;    // DNSPTR's answer
  const char* to_ip;  // DNSPTRtoIP's line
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

std::size_t CountEntries(const char* directory) {
  std::size_t count = 0;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

std::size_t OpenFds() { return CountEntries("/proc/self/fd"); }
std::size_t Threads() { return CountEntries("/proc/self/task"); }

// Polls for up to `limit` until the process has at most `threads` threads.
long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

bool ThreadsDropTo(std::size_t threads, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Threads() > threads) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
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

  std::vector<std::string> to_ip;
  for (const TargetCase& c : kTargets) to_ip.push_back(c.to_ip);
  EXPECT_EQ(hopvane::DNSPTRtoIP({}, targets), to_ip);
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
  const auto started = Clock::now();
  EXPECT_EQ(hopvane::DNSPTRtoIP({}, targets), targets);
  const auto took = Clock::now() - started;
  EXPECT_LT(took, 5s) << Ms(took) << " ms";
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
  const std::size_t fds = OpenFds();
  const std::size_t threads = Threads();

  for (int round = 0; round < 2; ++round) {
    const auto [map, order] = hopvane::DNSPTR({}, targets);
    ASSERT_EQ(map.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
      ExpectResolution(map.at(targets[i]), {answers[i], true}, targets[i]);
    EXPECT_LE(OpenFds(), fds) << "round " << round;
    EXPECT_TRUE(ThreadsDropTo(threads, 10s)) << "round " << round << ": " << Threads();
  }

  const std::vector<std::string> lines = hopvane::DNSPTRtoIP({}, targets);
  ASSERT_EQ(lines.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); i += 2) {
    EXPECT_EQ(lines[i], answers[i]);
    EXPECT_EQ(lines[i + 1], targets[i + 1]);
  }
  EXPECT_LE(OpenFds(), fds);
}

// A lookup nobody cancels waits for the resolver, however long it takes.
// Abandoned resolver calls finish on their own at the same moment, deliver
// into state nobody reads any more, and their threads end; under
// ThreadSanitizer this is where a late write would show. Runs before the
// other cancellations so that no older abandoned thread ends while this one
// counts.
TEST(DnsHanging, LookupsWaitForTheResolverAndAbandonedThreadsEnd) {
  const std::size_t threads = Threads();
  std::size_t hanging = 0;
  {
    std::stop_source source;
    std::vector<std::string> targets(20, kHangingName);  // one lookup
    targets.push_back(kHangingAddress);
    auto batch = std::async(std::launch::async,
                            [&] { return hopvane::DNSPTR(source.get_token(), targets); });
    // The batch's own thread and two resolver threads.
    const auto deadline = Clock::now() + 10s;
    while (Threads() < threads + 3 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    hanging = Threads() - threads - 1;
    source.request_stop();
    EXPECT_EQ(batch.get().first.size(), 2u);
  }
  // One resolver thread per distinct target, not per place in the list. The
  // count is read from /proc while older threads may still be ending, so
  // only the upper bound is exact.
  EXPECT_LE(hanging, 2u);

  const auto started = Clock::now();
  const Resolution patient = hopvane::DNSLookup({}, kHangingName);
  const auto took = Clock::now() - started;
  ExpectResolution(
      patient, {"lookup hang.alpha.example: Temporary failure in name resolution", false},
      kHangingName);
  EXPECT_GT(took, 10s) << Ms(took) << " ms";

  EXPECT_TRUE(ThreadsDropTo(threads, 30s)) << Threads() << " threads, " << threads << " before";
}

// Runs `lookup` on its own thread, cancels it once the fast lookups have had
// ample time to answer, and returns its result with how long it took to
// return after the cancel.
template <typename Lookup>
auto CancelWhileHanging(Lookup lookup) {
  std::stop_source source;
  auto result = std::async(std::launch::async, [&] { return lookup(source.get_token()); });
  // The hanging lookups need 20 s; everything else answers in milliseconds.
  EXPECT_EQ(result.wait_for(3s), std::future_status::timeout) << "returned before cancel";
  const auto cancelled = Clock::now();
  source.request_stop();
  auto value = result.get();
  return std::make_pair(std::move(value), Clock::now() - cancelled);
}

TEST(DnsCancel, PendingLookupsAnswerAtOnceAnsweredOnesKeepTheirAnswers) {
  const auto targets = Strings({kHangingName, "alpha.example", kHangingAddress,
                                "hostsonly.example", "192.0.2.1", "nosuch.alpha.invalid"});
  const auto [batch, waited] =
      CancelWhileHanging([&](std::stop_token stop) { return hopvane::DNSPTR(stop, targets); });
  EXPECT_LT(waited, 2s) << Ms(waited) << " ms";
  const auto& [map, order] = batch;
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
  const auto targets = Strings({kHangingName, "alpha.example", kHangingAddress,
                                "hostsonly.example", kHangingName, "web.alpha.example"});
  const auto [lines, waited] = CancelWhileHanging(
      [&](std::stop_token stop) { return hopvane::DNSPTRtoIP(stop, targets); });
  EXPECT_LT(waited, 2s) << Ms(waited) << " ms";
  EXPECT_EQ(lines, Strings({kNoAddress, "198.51.100.7", kHangingAddress, "203.0.113.10",
                            kNoAddress, "198.51.100.8"}));
}

TEST(DnsCancel, SingleLookupsAnswerTheirCancellationText) {
  const auto [forward, forward_waited] = CancelWhileHanging(
      [](std::stop_token stop) { return hopvane::DNSLookup(stop, kHangingName); });
  EXPECT_LT(forward_waited, 2s) << Ms(forward_waited) << " ms";
  ExpectResolution(forward, {kForwardCancelled, false}, kHangingName);

  const auto [reverse, reverse_waited] = CancelWhileHanging(
      [](std::stop_token stop) { return hopvane::PTRLookup(stop, kHangingAddress); });
  EXPECT_LT(reverse_waited, 2s) << Ms(reverse_waited) << " ms";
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
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* world = std::getenv("HOPVANE_TESTNET");
  if (world == nullptr || std::strcmp(world, "1") != 0) {
    std::fprintf(stderr, "dns_netns_test: run me through tests/netns/testnet.sh\n");
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0 ? 1 : 77;
  }
  return RUN_ALL_TESTS();
}
