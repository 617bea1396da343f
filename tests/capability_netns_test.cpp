// The program as a normal user with CAP_NET_RAW permitted only (file
// capability +p): no thread holds it in its effective set, yet pings and
// traces work; without the file capability they give the no-rights results.
// netns/capability.sh runs this binary as nobody, once with the capability
// (test suite Granted) and once without (NoRights).
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hopvane/probe/ping.h"
#include "netns_gtest.h"
#include "trace_testnet.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kNetRaw = std::uint64_t{1} << 13;  // CAP_NET_RAW

// A capability set ("CapEff", "CapPrm") from a /proc status file; none when
// the file has gone, as a thread's does when it ends.
std::optional<std::uint64_t> CapabilitySet(const std::string& statusFile,
                                           const std::string& field) {
  std::ifstream status(statusFile);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return std::nullopt;
}

std::uint64_t OwnSet(const std::string& field) {
  const auto set = CapabilitySet("/proc/self/status", field);
  if (!set) ADD_FAILURE() << field << " missing in /proc/self/status";
  return set.value_or(~std::uint64_t{0});
}

// The threads of this process whose effective set holds CAP_NET_RAW:
// capabilities are per thread, and the engines open their sockets on threads
// of their own. A thread that ends while listed is left out.
std::set<std::string> ThreadsHoldingNetRaw() {
  std::set<std::string> holding;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/task";
    return holding;
  }
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const auto set =
        CapabilitySet(std::string("/proc/self/task/") + entry->d_name + "/status", "CapEff");
    if (set && (*set & kNetRaw) != 0) holding.insert(entry->d_name);
  }
  closedir(tasks);
  return holding;
}

bool AnyThreadHoldsNetRaw() { return !ThreadsHoldingNetRaw().empty(); }

TEST(Granted, NetRawIsPermittedButNotEffective) {
  EXPECT_NE(getuid(), 0u);
  EXPECT_NE(geteuid(), 0u);
  EXPECT_NE(OwnSet("CapPrm") & kNetRaw, 0u) << "the copy lacks the file capability cap_net_raw+p";
  EXPECT_FALSE(AnyThreadHoldsNetRaw());
}

TEST(Granted, PingsWithoutHoldingNetRaw) {
  for (const char* target : {"192.0.2.142", "2001:db8::7", "127.0.0.1"}) {
    EXPECT_GT(hopvane::Ping(target).roundTrip, 0) << target;
    EXPECT_FALSE(AnyThreadHoldsNetRaw()) << "after pinging " << target;
  }
}

// While a trace is under way, on a thread of its own, no thread of the
// process keeps the capability effective. The socket door raises it for the
// few microseconds of socket(), which a look can catch on a busy machine; a
// thread that kept it would be seen again at the next look, a millisecond on.
TEST(Granted, TracesWithoutHoldingNetRaw) {
  auto trace =
      std::async(std::launch::async, [] { return tracetest::RunTrace("192.0.2.142", 30); });
  int looks = 0;
  int caught = 0;
  std::set<std::string> before;
  std::set<std::string> kept;
  while (trace.wait_for(1ms) != std::future_status::ready) {
    const std::set<std::string> now = ThreadsHoldingNetRaw();
    for (const std::string& thread : now)
      if (before.contains(thread)) kept.insert(thread);
    if (!now.empty()) ++caught;
    before = now;
    ++looks;
  }
  const tracetest::Items items = trace.get();
  EXPECT_TRUE(kept.empty()) << kept.size() << " thread(s) held it across two looks; held in "
                            << caught << " of " << looks << " looks";
  EXPECT_EQ(tracetest::Shape(items), tracetest::kPathTo142) << tracetest::Show(items);
  EXPECT_FALSE(AnyThreadHoldsNetRaw());
}

TEST(NoRights, PingFailsAtOnceAndTraceSendsTheError) {
  EXPECT_EQ(OwnSet("CapPrm") & kNetRaw, 0u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hopvane::Ping("192.0.2.142").roundTrip, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  const tracetest::Items items = tracetest::RunTrace("192.0.2.142", 30);
  ASSERT_EQ(items.size(), 1u) << tracetest::Show(items);
  ASSERT_EQ(items[0].size(), 1u) << tracetest::Show(items);
  EXPECT_EQ(items[0][0], "Unable to open ICMP connection: Operation not permitted");
}

}  // namespace

int main(int argc, char** argv) {
  // As root every capability is effective anyway: nothing would be shown.
  if (getuid() == 0) return netns::CannotRun(argv[0], "run me through tests/netns/capability.sh");
  return netns::Main(argc, argv, argv[0]);
}
