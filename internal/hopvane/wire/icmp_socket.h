// The one door to raw ICMP sockets: opening them, and the few operations the
// probes need. Nothing else in the program opens a raw ICMP socket.
#pragma once

#include <linux/filter.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_match.h"

namespace hopvane::icmp {

// What one read from a listener produced.
struct Received {
  enum class Kind {
    kMessage,      // `length` bytes of a message from `sender` (IPv4: with its IP header)
    kErrorReport,  // an ICMP error about a packet we sent, see `report`
    kHiddenError,  // the same, as a bare errno (`error`) with no report to read
    kTimeout,      // the deadline passed
    kFailure,      // any other read error (`error`)
  };
  Kind kind = Kind::kFailure;
  std::size_t length = 0;
  IpAddress sender;
  // When the kernel received the message (CLOCK_REALTIME, ns), if it told.
  std::optional<std::int64_t> kernelStamp;
  ErrorReport report;
  int error = 0;
};

// One message of a batch read (IPv4: with its IP header).
struct Datagram {
  static constexpr std::size_t kRoom = 1500;
  std::array<std::byte, kRoom> bytes;
  std::size_t length = 0;
  IpAddress sender;
  std::optional<std::int64_t> kernelStamp;  // CLOCK_REALTIME, ns
  // The socket's drop counter when the kernel queued it (see CountDrops).
  std::optional<std::uint32_t> kernelDrops;
};

// Owns one raw ICMP socket (IPv4) or ICMPv6 socket (IPv6), bound to every
// local address of its family, non-blocking. Move-only; closes the
// descriptor when it dies.
class IcmpSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Needs CAP_NET_RAW. On failure `error` (when given) receives errno.
  static std::optional<IcmpSocket> Open(IpFamily family, int* error = nullptr);

  IcmpSocket(IcmpSocket&& other) noexcept;
  IcmpSocket& operator=(IcmpSocket&& other) noexcept;
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;
  ~IcmpSocket();

  int Fd() const { return fd_; }
  IpFamily Family() const { return family_; }

  // Every raw listener gets a copy of every ICMP message of its family;
  // the probes tell theirs apart by sender, identifier and sequence number.
  // The kernel drops messages of these types (IPv4 types below 32 only).
  bool BlockTypes(std::initializer_list<std::uint8_t> types);
  // Each message carries the kernel's receive time.
  bool EnableReceiveStamps();
  // Time-to-live (IPv4) or hop limit (IPv6) of unicast packets sent.
  bool SetHopLimit(int hops);

  // Reads and clears a pending socket error, so that a poll stops reporting it.
  int ClearError();
  // A larger receive queue, for a socket that carries many probes at once.
  // The kernel grants at most net.core.rmem_max (doubled for its own
  // bookkeeping): ReceiveQueueBytes says what it granted.
  bool GrowReceiveQueue(int bytes);
  int ReceiveQueueBytes() const;
  // Each message read carries the count of messages the kernel dropped on
  // this socket's full receive queue so far (Datagram::kernelDrops).
  bool CountDrops();
  // The same count, asked for now.
  std::optional<std::uint32_t> ReadDropCount() const;
  // A classic BPF program the kernel runs on each message before queueing
  // it (SO_ATTACH_FILTER), replacing any before; messages queued already
  // stay. Detaching when none is attached succeeds.
  bool AttachFilter(std::span<const sock_filter> program);
  bool DetachFilter();

  // 0 when the message left; EAGAIN when the send queue is full; any other
  // errno when the send failed.
  int Send(std::span<const std::byte> message, const IpAddress& to);
  // The same, waiting until `deadline` for room in the send queue.
  int SendBefore(std::span<const std::byte> message, const IpAddress& to, Deadline deadline);
  // Reads the messages waiting, up to out.size() (at most kMaxBatch), in one
  // call and without waiting. How many it read; 0 when none was waiting or
  // the read failed. Errors about our packets are not read here.
  static constexpr std::size_t kMaxBatch = 64;
  std::size_t ReceiveWaiting(std::span<Datagram> out);
  // Reads one message, one error report or one error, waiting at most until
  // `deadline`. `buffer` receives the message; longer ones are cut.
  Received Receive(std::span<std::byte> buffer, Deadline deadline);

 private:
  IcmpSocket(int fd, IpFamily family) : fd_(fd), family_(family) {}
  std::optional<ErrorReport> ReadErrorQueue();

  int fd_ = -1;
  IpFamily family_ = IpFamily::kV4;
};

}  // namespace hopvane::icmp
