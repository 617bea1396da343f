// Tools for tests that run inside the test network (netns/testnet.sh): where
// the test runs, a thread that works in another namespace of it, a capture of
// the packets a namespace receives, and a sender of hand-made IPv4 packets.
// Free of any test framework, so that the GoogleTest and the Qt Test binaries
// share them; netns_gtest.h holds the GoogleTest main.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hopvane/wire/icmp_codec.h"
#include "icmp_bytes.h"

namespace netns {

using icmptest::Packet;
using Clock = std::chrono::steady_clock;

// True inside tests/netns/testnet.sh, which sets HOPVANE_TESTNET=1.
inline bool InTestNetwork() {
  const char* world = std::getenv("HOPVANE_TESTNET");
  return world != nullptr && std::strcmp(world, "1") == 0;
}

// Under CI=true a test that cannot run where it is fails instead of skipping:
// a CI machine that lost its privileges must not pass by skipping everything.
inline bool SkipIsFailure() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// The exit code of a binary that cannot run here, after saying why on
// standard error: 77 (what CTest takes for a skip), or 1 under CI=true.
inline int CannotRun(const char* binary, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", binary, reason);
  return SkipIsFailure() ? 1 : 77;
}

inline constexpr char kOutsideReason[] = "run me through tests/netns/testnet.sh";

// Polls `done` until it holds; false if it still does not after `limit`.
template <typename Predicate>
bool Eventually(Predicate done, Clock::duration limit = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Moves the calling thread into the namespace named by environment variable
// `variable` (HOPVANE_NS_DST, ...). Sockets it opens afterwards live there.
inline bool Enter(const char* variable) {
  const char* name = std::getenv(variable);
  if (name == nullptr) return false;
  const std::string path = std::string("/run/netns/") + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// Every IPv4 and IPv6 packet that crosses one interface of the namespace the
// creating thread is in, both directions, with its IP header.
class Capture {
 public:
  explicit Capture(const char* interface) {
    fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd_ < 0) return;
    const int size = 16 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    // What the namespace sends (replies, injected strays) would crowd out
    // what it receives.
    const int on = 1;
    setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    // When each packet reached the interface, for tests that time a peer.
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(if_nametoindex(interface));
    if (where.sll_ifindex == 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    if (fd_ >= 0) close(fd_);
  }

  bool Ok() const { return fd_ >= 0; }

  // A packet, and when the kernel received it (none when it did not say).
  struct Stamped {
    Packet packet;
    std::optional<std::chrono::system_clock::time_point> arrived;
  };

  // The next packet that arrived on the interface (not one sent there), or
  // nothing once `deadline` has passed.
  std::optional<Packet> NextIncoming(Clock::time_point deadline) {
    auto next = NextIncomingStamped(deadline);
    if (!next) return std::nullopt;
    return std::move(next->packet);
  }

  // The same with the kernel's receive time: unlike the moment the reading
  // thread woke, it does not depend on how busy the machine is.
  std::optional<Stamped> NextIncomingStamped(Clock::time_point deadline) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd waiter{fd_, POLLIN, 0};
      if (poll(&waiter, 1, static_cast<int>(left.count())) <= 0) continue;
      sockaddr_ll from{};
      iovec data{buffer_.data(), buffer_.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = recvmsg(fd_, &message, 0);
      if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      Stamped next{Packet(buffer_.begin(), buffer_.begin() + got), std::nullopt};
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec at{};
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        next.arrived = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
      }
      return next;
    }
  }

 private:
  int fd_ = -1;
  Packet buffer_ = Packet(65536);
};

// An echo request seen on the wire: who sent it where, and its ICMP bytes.
struct SeenRequest {
  hopvane::IpAddress source;
  hopvane::IpAddress destination;
  Packet ip;    // the whole packet
  Packet icmp;  // the message alone
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// The packet as an IPv4 echo request or ICMPv6 echo request, if it is one.
inline std::optional<SeenRequest> AsEchoRequest(const Packet& packet) {
  using hopvane::IpFamily;
  namespace icmp = hopvane::icmp;
  if (packet.empty()) return std::nullopt;
  const int version = std::to_integer<int>(packet[0]) >> 4;
  const IpFamily family = version == 4 ? IpFamily::kV4 : IpFamily::kV6;
  if (version != 4 && version != 6) return std::nullopt;
  const auto header = icmp::ParseQuoted(family, packet);
  if (!header || !header->echo) return std::nullopt;
  SeenRequest seen{header->source,           header->destination,   packet, {},
                   header->echo->identifier, header->echo->sequence};
  const std::size_t offset =
      version == 4 ? (std::to_integer<std::size_t>(packet[0]) & 0x0f) * 4 : 40;
  seen.icmp.assign(packet.begin() + static_cast<std::ptrdiff_t>(offset), packet.end());
  return seen;
}

// The ICMPv6 checksum of `message` between two addresses: the pseudo-header
// of RFC 8200, section 8.1, in front of the message.
inline std::uint16_t Icmpv6Checksum(const hopvane::IpAddress& source,
                                    const hopvane::IpAddress& destination, const Packet& message) {
  const auto length = static_cast<int>(message.size());
  return hopvane::icmp::Checksum(
      icmptest::Join({icmptest::Address(source), icmptest::Address(destination),
                      icmptest::Of({0, 0, length >> 8, length & 0xff, 0, 0, 0, 58}), message}));
}

// Sends hand-made IPv4 and IPv6 packets with any source address, from the
// namespace the creating thread is in.
class Injector {
 public:
  Injector()
      : v4_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)),
        v6_(socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
  Injector(const Injector&) = delete;
  Injector& operator=(const Injector&) = delete;
  ~Injector() {
    if (v4_ >= 0) close(v4_);
    if (v6_ >= 0) close(v6_);
  }

  bool Ok() const { return v4_ >= 0 && v6_ >= 0; }

  // `message` gets its ICMP checksum, then travels from `source` to
  // `destination` (both of one family). IPv4: the kernel fills in the IP
  // header's checksum and length; a header of more than 5 words carries
  // options of zeros (end of options).
  bool SendIcmp(const char* source, const char* destination, Packet message, int ipWords = 5) {
    const auto from = hopvane::IpAddress::FromText(source);
    const auto to = hopvane::IpAddress::FromText(destination);
    if (!from || !to || from->family != to->family || message.size() < 4) return false;
    const bool v4 = to->family == hopvane::IpFamily::kV4;
    message[2] = message[3] = std::byte{0};
    const std::uint16_t sum =
        v4 ? hopvane::icmp::Checksum(message) : Icmpv6Checksum(*from, *to, message);
    message[2] = static_cast<std::byte>(sum >> 8);
    message[3] = static_cast<std::byte>(sum & 0xff);
    const Packet packet = v4 ? icmptest::IPv4(source, destination, 1, message, ipWords)
                             : icmptest::IPv6(source, destination, 58, message);
    sockaddr_storage address;
    const socklen_t length = to->ToSocketAddress(address);
    return sendto(v4 ? v4_ : v6_, packet.data(), packet.size(), 0,
                  reinterpret_cast<sockaddr*>(&address),
                  length) == static_cast<ssize_t>(packet.size());
  }

 private:
  int v4_ = -1;
  int v6_ = -1;
};

}  // namespace netns
