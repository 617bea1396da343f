/*
 * Builds the address listing from two routing netlink dumps made one after the other on a single
 * socket, links first, then addresses. Dump sends a request and passes received datagrams to
 * ReadDumpDatagram, which calls back into ReadLink or ReadAddress to fill two vectors. IPConfig
 * repeats the pair while the kernel flags either dump as interrupted, up to a fixed number of
 * attempts, and then joins the vectors by interface index. Failures come back as text in place of
 * the list.
 */
#include "hopvane/system/ipconfig.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "hopvane/system/netlink_dump.h"

namespace hopvane {
namespace {

// getifaddrs() names an IPv4 address by its label ("eth0:1") and gives no
// interface index for it; the routing netlink dumps give both the real
// interface name and the kernel's order, so we read those directly.

struct Link {
  int index;
  std::string name;
};

struct Address {
  // Matches Link::index; the join in IPConfig relies on it.
  int index;
  in_addr ipv4;
};

std::string ErrorText(const char* what, int err) {
  return std::string("Error: ") + what + ": " + std::generic_category().message(err);
}

class NetlinkSocket {
 public:
  // A failed socket() leaves -1 here without throwing, so the caller has to check Fd() before use.
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Sends one dump request and hands every `answer` message to `onMessage`,
// in the kernel's order.
DumpProgress Dump(int fd, std::uint16_t type, std::uint16_t answer, std::uint32_t seq,
                  const std::function<void(const nlmsghdr&)>& onMessage) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  // The length counts the header itself: 16 bytes plus a 1-byte body, padded to 20.
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = seq;
  request.body.rtgen_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  DumpProgress progress;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    progress.error = errno;
    return progress;
  }

  // Aligned because ReadDumpDatagram reads nlmsghdr structures in place from these bytes.
  alignas(nlmsghdr) std::array<std::byte, 32768> buffer;
  // One dump may span several datagrams; ReadDumpDatagram sets done at the end message, an error
  // or a truncated datagram.
  while (!progress.done) {
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    const ssize_t received = recvmsg(fd, &header, 0);
    if (received < 0) {
      // A signal cut the wait short; the dump is still pending, so read again.
      if (errno == EINTR) continue;
      progress.error = errno;
      return progress;
    }
    ReadDumpDatagram(std::span(buffer.data(), static_cast<std::size_t>(received)),
                     (header.msg_flags & MSG_TRUNC) != 0, seq, answer, onMessage, progress);
  }
  return progress;
}

void ReadLink(const nlmsghdr& message, std::vector<Link>& links) {
  // Too short to hold an ifinfomsg, so its fields must not be read.
  if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
  int length = static_cast<int>(IFLA_PAYLOAD(&message));
  for (const rtattr* attr = IFLA_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    if (attr->rta_type != IFLA_IFNAME) continue;
    const char* name = static_cast<const char*>(RTA_DATA(attr));
    // The name ends at its NUL or at the attribute's end, whichever comes first.
    links.push_back({info->ifi_index, std::string(name, strnlen(name, RTA_PAYLOAD(attr)))});
    return;
  }
}

bool IsLoopback(in_addr address) { return (ntohl(address.s_addr) >> 24) == 127; }

void ReadAddress(const nlmsghdr& message, std::vector<Address>& addresses) {
  if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return;
  // IFA_LOCAL is the interface's own end; IFA_ADDRESS is the peer on
  // point-to-point links and equals IFA_LOCAL elsewhere.
  const rtattr* local = nullptr;
  const rtattr* address = nullptr;
  int length = static_cast<int>(IFA_PAYLOAD(&message));
  for (const rtattr* attr = IFA_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    if (attr->rta_type == IFA_LOCAL) local = attr;
    if (attr->rta_type == IFA_ADDRESS) address = attr;
  }
  const rtattr* chosen = local != nullptr ? local : address;
  if (chosen == nullptr) return;

  in_addr ipv4{};
  if (info->ifa_family == AF_INET) {
    if (RTA_PAYLOAD(chosen) < sizeof ipv4) return;
    std::memcpy(&ipv4, RTA_DATA(chosen), sizeof ipv4);
  } else {
    in6_addr ipv6{};
    if (RTA_PAYLOAD(chosen) < sizeof ipv6) return;
    std::memcpy(&ipv6, RTA_DATA(chosen), sizeof ipv6);
    if (!IN6_IS_ADDR_V4MAPPED(&ipv6)) return;
    std::memcpy(&ipv4, &ipv6.s6_addr[12], sizeof ipv4);
  }
  if (IsLoopback(ipv4)) return;
  addresses.push_back({static_cast<int>(info->ifa_index), ipv4});
}

}  // namespace

// An interface or address that changes during a dump makes the kernel flag
// it; a new pair of dumps usually sees a quiet moment.
constexpr int kAttempts = 5;

std::string IPConfig() {
  NetlinkSocket socket;
  if (socket.Fd() < 0) return ErrorText("netlink socket", errno);

  std::vector<Link> links;
  std::vector<Address> addresses;
  std::uint32_t seq = 0;
  for (int attempt = 1;; ++attempt) {
    // A retry starts from empty lists, or entries of the interrupted attempt would appear twice.
    links.clear();
    addresses.clear();
    // Each dump takes a fresh number (1 and 2, then 3 and 4), so ReadDumpDatagram can skip
    // messages that answer another request.
    const DumpProgress linkDump = Dump(socket.Fd(), RTM_GETLINK, RTM_NEWLINK, ++seq,
                                       [&](const nlmsghdr& m) { ReadLink(m, links); });
    if (linkDump.error != 0) return ErrorText("listing interfaces", linkDump.error);
    const DumpProgress addressDump = Dump(socket.Fd(), RTM_GETADDR, RTM_NEWADDR, ++seq,
                                          [&](const nlmsghdr& m) { ReadAddress(m, addresses); });
    if (addressDump.error != 0) return ErrorText("listing addresses", addressDump.error);
    if (!linkDump.interrupted && !addressDump.interrupted) break;
    if (attempt == kAttempts)
      return "Error: listing interfaces: the interfaces kept changing while they were listed";
  }

  std::string text;
  // The outer loop keeps the kernel's interface order; an interface without a kept address adds
  // nothing, and with no addresses at all the result is empty.
  for (const Link& link : links) {
    for (const Address& address : addresses) {
      if (address.index != link.index) continue;
      char dotted[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &address.ipv4, dotted, sizeof dotted) == nullptr) continue;
      text += "Interface: " + link.name + "\nIP Address: " + dotted + "\n";
    }
  }
  return text;
}

}  // namespace hopvane
