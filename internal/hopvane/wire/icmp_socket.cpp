/*
 * Opens raw ICMP sockets and moves messages through them, turning kernel errors into values the
 * callers can judge. Open raises CAP_NET_RAW just for the socket() call; later operations work on
 * the descriptor and family the object holds. There are two ways to read: ReceiveWaiting takes
 * what is queued in one batch without polling, while Receive polls until a deadline and looks in
 * the error queue before it reads a message. Both take the receive stamp from control data, so
 * EnableReceiveStamps has to be called first for stamps to appear.
 */
#include "hopvane/wire/icmp_socket.h"

#include <linux/capability.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <linux/sock_diag.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace hopvane::icmp {
namespace {

bool SetOption(int fd, int level, int name, const void* value, socklen_t length) {
  return setsockopt(fd, level, name, value, length) == 0;
}

bool SetFlag(int fd, int level, int name) {
  const int on = 1;
  return SetOption(fd, level, name, &on, sizeof on);
}

// Errors the kernel makes of ICMP errors about our packets (icmp_err_convert
// and icmpv6_err_convert): reports from the path, not faults of the socket.
bool IsReportedError(int error) {
  // Receive sorts a failed read by this list: an errno in it becomes kHiddenError, any other
  // kFailure. A value missing here would turn a report from the path into a fault of the socket.
  switch (error) {
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case ENOPROTOOPT:
    case EMSGSIZE:
    case EPROTO:
    case EACCES:
    case EPERM:
    case EHOSTDOWN:
    case ENONET:
    case EOPNOTSUPP:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

timespec Remaining(IcmpSocket::Deadline deadline) {
  // Clamped at zero because ppoll refuses a negative timeout with EINVAL; with a deadline already
  // past it looks once and returns at once.
  const auto left =
      std::max(deadline - std::chrono::steady_clock::now(), IcmpSocket::Deadline::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  // With 2.5 s left this gives {2, 500000000}; tv_nsec must stay below one second.
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Gives nullopt when no stamp is attached, as on a socket without EnableReceiveStamps. The record
// is copied out because control data need not be aligned for a timespec.
std::optional<std::int64_t> KernelStamp(msghdr& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
        c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      // Multiplied in 64 bits whatever the width of time_t: 1 s and 5 ns give 1000000005.
      return std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
    }
  }
  return std::nullopt;
}

// Linux leaves this record out while nothing has been dropped, so nullopt can also mean a count of
// zero.
std::optional<std::uint32_t> KernelDrops(msghdr& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
        c->cmsg_len >= CMSG_LEN(sizeof(std::uint32_t))) {
      std::uint32_t drops;
      std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
      return drops;
    }
  }
  return std::nullopt;
}

// The program holds CAP_NET_RAW only as permitted (file capability +p), so
// that nothing else, Qt included, runs with it: it is raised into the
// effective set for the one socket() call and the previous set is restored.
// capset with pid 0 changes the calling thread alone, so other threads never
// hold it. Without it in the permitted set nothing changes and socket() fails
// with EPERM; as root it is already effective and stays so.
class NetRawRaised {
 public:
  NetRawRaised() {
    // A thread's capabilities change nowhere else in the program, so what
    // capget said the first time holds for every later socket of the thread
    // (a ping task opens one a second).
    thread_local const std::optional<Capabilities> own = ReadOwn();
    // When capget failed there is no set to restore, so nothing is raised and socket() decides by
    // itself.
    if (!own) return;
    saved_ = *own;
    // The sets are split into 32-bit words: CAP_NET_RAW is 13, so it is bit 13 of word 0, mask
    // 0x2000.
    constexpr unsigned kWord = CAP_TO_INDEX(CAP_NET_RAW);
    constexpr std::uint32_t kBit = CAP_TO_MASK(CAP_NET_RAW);
    // Already effective, or not permitted at all: raised_ stays false, so the destructor won't
    // take away a capability that was there before.
    if ((saved_.data[kWord].effective & kBit) != 0 || (saved_.data[kWord].permitted & kBit) == 0)
      return;
    // Only the effective bit changes, in a copy; saved_ keeps the set the destructor puts back.
    Capabilities raised = saved_;
    raised.data[kWord].effective |= kBit;
    raised_ = Set(raised);
  }
  ~NetRawRaised() {
    if (raised_) Set(saved_);
  }
  NetRawRaised(const NetRawRaised&) = delete;
  NetRawRaised& operator=(const NetRawRaised&) = delete;

 private:
  struct Capabilities {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  };

  static std::optional<Capabilities> ReadOwn() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    Capabilities own;
    if (syscall(SYS_capget, &header, own.data) != 0) return std::nullopt;
    return own;
  }

  static bool Set(Capabilities& to) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, to.data) == 0;
  }

  Capabilities saved_;
  bool raised_ = false;
};

}  // namespace

std::optional<IcmpSocket> IcmpSocket::Open(IpFamily family, int* error) {
  int fd = -1;
  int failure = 0;
  {
    // The braces bound its life: the capability is lowered again before the result is even looked
    // at.
    const NetRawRaised raised;
    // Non-blocking: a full send queue must never hold up the thread that
    // also reads the replies and judges the deadlines.
    constexpr int kType = SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK;
    fd = family == IpFamily::kV4 ? socket(AF_INET, kType, IPPROTO_ICMP)
                                 : socket(AF_INET6, kType, IPPROTO_ICMPV6);
    // Restoring the capabilities may change errno; the text needs socket()'s.
    failure = errno;
  }
  if (fd < 0) {
    if (error != nullptr) *error = failure;
    return std::nullopt;
  }
  return IcmpSocket(fd, family);
}

// The source is left with -1, which its destructor skips, so the descriptor has one owner and is
// closed once.
IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), family_(other.family_) {}

IcmpSocket& IcmpSocket::operator=(IcmpSocket&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    family_ = other.family_;
  }
  return *this;
}

IcmpSocket::~IcmpSocket() {
  if (fd_ >= 0) close(fd_);
}

// Each call installs a complete new filter, so a later call replaces the types blocked before
// instead of adding to them.
bool IcmpSocket::BlockTypes(std::initializer_list<std::uint8_t> types) {
  if (family_ == IpFamily::kV4) {
    icmp_filter filter{};
    for (const std::uint8_t type : types) {
      // A set bit blocks its type: {3, 8} gives 8 + 256 = 0x108. Types from 32 up have no bit, and
      // shifting by them would be undefined, so they are passed over without failing the call.
      if (type < 32) filter.data |= 1u << type;
    }
    return SetOption(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  }
  icmp6_filter filter;
  // The filter starts uninitialised, so it must be filled with "pass all" before single types are
  // blocked.
  ICMP6_FILTER_SETPASSALL(&filter);
  for (const std::uint8_t type : types) ICMP6_FILTER_SETBLOCK(type, &filter);
  return SetOption(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

bool IcmpSocket::EnableReceiveStamps() { return SetFlag(fd_, SOL_SOCKET, SO_TIMESTAMPNS); }

bool IcmpSocket::SetHopLimit(int hops) {
  return family_ == IpFamily::kV4
             ? SetOption(fd_, IPPROTO_IP, IP_TTL, &hops, sizeof hops)
             : SetOption(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
}

// Reading SO_ERROR is what clears it; 0 means that nothing was pending.
int IcmpSocket::ClearError() {
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

// Success doesn't mean the full size was granted, since the kernel caps the request silently.
bool IcmpSocket::GrowReceiveQueue(int bytes) {
  return SetOption(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int IcmpSocket::ReceiveQueueBytes() const {
  int bytes = 0;
  socklen_t length = sizeof bytes;
  return getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, &length) == 0 ? bytes : 0;
}

bool IcmpSocket::CountDrops() { return SetFlag(fd_, SOL_SOCKET, SO_RXQ_OVFL); }

std::optional<std::uint32_t> IcmpSocket::ReadDropCount() const {
  std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
  socklen_t length = sizeof memory;
  // The kernel may fill fewer counters than the array holds. SK_MEMINFO_DROPS is index 8, so at
  // least 36 bytes must have come back for the entry to be real.
  if (getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) != 0 ||
      length < (SK_MEMINFO_DROPS + 1) * sizeof(std::uint32_t))
    return std::nullopt;
  return memory[SK_MEMINFO_DROPS];
}

// The kernel copies the program during the call and only reads it, hence the const_cast; the span
// need not outlive the call.
bool IcmpSocket::AttachFilter(std::span<const sock_filter> program) {
  const sock_fprog filter{static_cast<unsigned short>(program.size()),
                          const_cast<sock_filter*>(program.data())};
  return SetOption(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

bool IcmpSocket::DetachFilter() {
  const int unused = 0;
  // The value is ignored, but the kernel still wants an int's worth of option data. errno is
  // looked at only after a failed call, so it belongs to this one.
  return SetOption(fd_, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) || errno == ENOENT;
}

std::size_t IcmpSocket::ReceiveWaiting(std::span<Datagram> out) {
  const std::size_t room = std::min(out.size(), kMaxBatch);
  std::array<mmsghdr, kMaxBatch> headers{};
  std::array<iovec, kMaxBatch> io{};
  std::array<sockaddr_storage, kMaxBatch> senders{};
  // On 64-bit Linux the stamp takes 32 bytes and the drop count 24, so 96 hold both; the alignment
  // lets the bytes be walked as cmsghdr records.
  struct alignas(cmsghdr) Control {
    char bytes[96];  // a receive stamp and a drop count
  };
  std::array<Control, kMaxBatch> control{};
  // Index i ties a header to its buffer, sender and control block; the messages land directly in
  // the caller's datagrams.
  for (std::size_t i = 0; i < room; ++i) {
    io[i] = {out[i].bytes.data(), out[i].bytes.size()};
    msghdr& header = headers[i].msg_hdr;
    header.msg_name = &senders[i];
    header.msg_namelen = sizeof senders[i];
    header.msg_iov = &io[i];
    header.msg_iovlen = 1;
    header.msg_control = control[i].bytes;
    header.msg_controllen = sizeof control[i].bytes;
  }
  const int got = recvmmsg(fd_, headers.data(), static_cast<unsigned>(room), MSG_DONTWAIT, nullptr);
  if (got <= 0) return 0;
  std::size_t kept = 0;
  for (int i = 0; i < got; ++i) {
    msghdr& header = headers[i].msg_hdr;
    const auto from = IpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&senders[i]),
                                                   header.msg_namelen);
    // A message whose sender can't be read is left out, and the later ones move down to close the
    // gap.
    if (!from) continue;
    Datagram& datagram = out[kept++];
    // Bytes move only after a gap: if the second of three is left out, the third goes from out[2]
    // to out[1]. The target index never passes i, so no unread message is overwritten.
    if (kept - 1 != static_cast<std::size_t>(i)) datagram.bytes = out[i].bytes;
    datagram.length = headers[i].msg_len;
    datagram.sender = *from;
    datagram.kernelStamp = KernelStamp(header);
    datagram.kernelDrops = KernelDrops(header);
  }
  return kept;
}

int IcmpSocket::Send(std::span<const std::byte> message, const IpAddress& to) {
  sockaddr_storage address;
  const socklen_t length = to.ToSocketAddress(address);
  const ssize_t sent = sendto(fd_, message.data(), message.size(), MSG_DONTWAIT,
                              reinterpret_cast<const sockaddr*>(&address), length);
  if (sent == static_cast<ssize_t>(message.size())) return 0;
  if (sent >= 0) return EMSGSIZE;
  // Both names for a full queue become EAGAIN, the one value SendBefore waits on.
  return errno == EWOULDBLOCK ? EAGAIN : errno;
}

// Sends before it looks at the clock, so even a deadline already past gets one attempt.
int IcmpSocket::SendBefore(std::span<const std::byte> message, const IpAddress& to,
                           Deadline deadline) {
  for (;;) {
    const int error = Send(message, to);
    if (error != EAGAIN && error != EINTR) return error;
    pollfd waiter{fd_, POLLOUT, 0};
    const timespec left = Remaining(deadline);
    // Zero means the time ran out. Otherwise, room or an interrupting signal, the send is tried
    // again with the time left worked out anew.
    if (ppoll(&waiter, 1, &left, nullptr) == 0) return EAGAIN;
  }
}

// Takes reports off the queue until one names an ICMP sender and returns that one; later reports
// stay queued for the next call. The quoted packet in `ignored` isn't used.
std::optional<ErrorReport> IcmpSocket::ReadErrorQueue() {
  std::byte ignored[576];
  iovec io{ignored, sizeof ignored};
  alignas(cmsghdr) char control[512];
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  // Reports without an ICMP sender (local errors) are read and dropped.
  while (recvmsg(fd_, &header, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      const bool v4 = c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR;
      const bool v6 = c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR;
      if (!(v4 || v6) || c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err))) continue;
      sock_extended_err extended;
      std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
      if (extended.ee_origin != SO_EE_ORIGIN_ICMP && extended.ee_origin != SO_EE_ORIGIN_ICMP6) {
        continue;
      }
      // The offender's address follows the record (SO_EE_OFFENDER).
      const auto* data = reinterpret_cast<const unsigned char*>(CMSG_DATA(c));
      // What remains after the record is the address: for IPv4 on 64-bit, 48 - 16 - 16 = 16 bytes,
      // a sockaddr_in. The length check above keeps this from wrapping below zero.
      const std::size_t room = c->cmsg_len - CMSG_LEN(0) - sizeof extended;
      sockaddr_storage offender{};
      std::memcpy(&offender, data + sizeof extended, std::min(room, sizeof offender));
      const auto address = IpAddress::FromSocketAddress(
          reinterpret_cast<const sockaddr*>(&offender), static_cast<socklen_t>(room));
      if (!address) continue;
      return ErrorReport{*address, extended.ee_type, extended.ee_code};
    }
    // recvmsg overwrote this with the length it used; without the reset the next report would find
    // too little room.
    header.msg_controllen = sizeof control;
  }
  return std::nullopt;
}

Received IcmpSocket::Receive(std::span<std::byte> buffer, Deadline deadline) {
  Received result;
  for (;;) {
    pollfd waiter{fd_, POLLIN, 0};
    // Worked out anew each round, so interruptions and skipped messages don't stretch the wait
    // beyond the deadline.
    const timespec left = Remaining(deadline);
    const int ready = ppoll(&waiter, 1, &left, nullptr);
    if (ready < 0 && errno != EINTR) {
      result.error = errno;
      return result;
    }
    if (ready <= 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.kind = Received::Kind::kTimeout;
        return result;
      }
      continue;
    }
    // poll reports POLLERR unasked. When the queue yields no usable report, the read below picks
    // up a pending error as a bare errno.
    if ((waiter.revents & POLLERR) != 0) {
      if (const auto report = ReadErrorQueue()) {
        result.kind = Received::Kind::kErrorReport;
        result.report = *report;
        return result;
      }
    }
    sockaddr_storage sender{};
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[128];
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof sender;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd_, &header, MSG_DONTWAIT);
    if (got < 0) {
      // Readiness can vanish between poll and read, so an empty queue means waiting on, not
      // failing.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      result.error = errno;
      result.kind =
          IsReportedError(errno) ? Received::Kind::kHiddenError : Received::Kind::kFailure;
      return result;
    }
    const auto from = IpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&sender),
                                                   header.msg_namelen);
    if (!from) continue;
    result.kind = Received::Kind::kMessage;
    result.length = static_cast<std::size_t>(got);
    result.sender = *from;
    result.kernelStamp = KernelStamp(header);
    return result;
  }
}

}  // namespace hopvane::icmp
