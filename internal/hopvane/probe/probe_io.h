// What the echo engine takes from the world outside: its sockets and its
// clocks. The process gives it the real ones (probe_io_real.h); tests give
// it fakes, and step the engine by hand under a fake clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_socket.h"

namespace hopvane::probe {

using Clock = std::chrono::steady_clock;

// One family's socket, non-blocking.
class ProbeSocket {
 public:
  virtual ~ProbeSocket() = default;
  // 0 when the message left; EAGAIN when the send queue is full (send again
  // once the socket is writable); any other errno: it failed here.
  virtual int Send(std::span<const std::byte> message, const IpAddress& to) = 0;
  // The messages waiting, up to out.size(), without waiting: how many.
  virtual std::size_t Receive(std::span<icmp::Datagram> out) = 0;
  // Messages the kernel dropped on this socket's full receive queue since
  // it was opened, as far as known after the last Receive.
  virtual std::uint64_t Drops() const = 0;
  // The receive queue the kernel granted, in bytes.
  virtual int ReceiveQueueBytes() const = 0;
  // The descriptor to wait on; -1 for a socket nobody waits on.
  virtual int Fd() const = 0;
  // Reads and clears a pending socket error, so that a wait stops reporting it.
  virtual void ClearError() = 0;
  // Keeps echo replies that do not carry our requests' data out of the
  // receive queue (reply_filter.h), or lets them in again; either applies
  // to messages arriving afterwards, those queued stay. False when the
  // kernel refused.
  virtual bool AttachReplyFilter() = 0;
  virtual bool DetachReplyFilter() = 0;
};

class ProbeIo {
 public:
  virtual ~ProbeIo() = default;
  // A family's socket, filtered and stamping as the engine needs; null
  // (with errno set) when it cannot be had.
  virtual std::unique_ptr<ProbeSocket> Open(IpFamily family) = 0;
  virtual Clock::time_point Now() = 0;     // monotonic
  virtual std::int64_t RealtimeNow() = 0;  // ns since the epoch
};

// The real sockets and clocks of the process.
ProbeIo& RealProbeIo();

}  // namespace hopvane::probe
