// The interface listing, read from a network namespace of the test's own:
// each test moves the process into a fresh, empty namespace (it vanishes with
// the process, so nothing is left behind) and builds its interfaces with ip.

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hopvane/system/ipconfig.h"

namespace {

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

class IPConfigWorld : public ::testing::Test {
 protected:
  // Enters a fresh namespace and runs the ip commands there; a reason on failure.
  std::string Build(const std::vector<std::string>& commands) {
    if (geteuid() != 0) return "needs root for a network namespace";
    // Only this thread moves; the ip children inherit its namespace.
    if (unshare(CLONE_NEWNET) != 0)
      return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    for (const std::string& command : commands) {
      if (std::system(("ip " + command).c_str()) != 0) return "failed: ip " + command;
    }
    return "";
  }
};

#define BUILD_OR_SKIP(...)                         \
  do {                                             \
    const std::string reason = Build(__VA_ARGS__); \
    if (!reason.empty()) {                         \
      if (InCI()) FAIL() << reason;                \
      GTEST_SKIP() << reason;                      \
    }                                              \
  } while (0)

TEST_F(IPConfigWorld, ListsEveryNonLoopbackIPv4AddressByInterface) {
  BUILD_OR_SKIP({
      "link set lo up",  // 127.0.0.1 and ::1 only
      // Created first, so listed first although its name sorts last.
      "link add zeta type veth peer name zeta-peer",
      "link add alpha type veth peer name alpha-peer",
      "link add six type veth peer name six-peer",
      "link add mapped type veth peer name mapped-peer",
      "link set zeta up",
      "addr add 192.0.2.10/24 dev zeta",
      // The kernel keeps a subnet's second address (a secondary, here with
      // a label of its own) after every primary, as `ip addr` shows.
      "addr add 192.0.2.11/24 dev zeta label zeta:two",
      "addr add 198.51.100.20/24 dev alpha",  // alpha stays down
      "addr add 203.0.113.9/24 dev zeta",
      "addr add 127.0.0.53/8 dev alpha-peer",
      "link set six up",
      "-6 addr add 2001:db8::1/64 dev six nodad",
      "link set mapped up",
      "-6 addr add ::ffff:192.0.2.50/128 dev mapped nodad",
  });
  EXPECT_EQ(hopvane::IPConfig(),
            "Interface: zeta\nIP Address: 192.0.2.10\n"
            "Interface: zeta\nIP Address: 203.0.113.9\n"
            "Interface: zeta\nIP Address: 192.0.2.11\n"
            "Interface: alpha\nIP Address: 198.51.100.20\n"
            "Interface: mapped\nIP Address: 192.0.2.50\n");
}

TEST_F(IPConfigWorld, LoopbackAndIPv6OnlyGiveEmptyText) {
  BUILD_OR_SKIP({
      "link set lo up",
      "link add six type veth peer name six-peer",
      "link set six up",
      "-6 addr add 2001:db8::1/64 dev six nodad",
  });
  EXPECT_EQ(hopvane::IPConfig(), "");
}

}  // namespace
