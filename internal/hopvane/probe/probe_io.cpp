#include "hopvane/probe/probe_io.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "hopvane/probe/reply_filter.h"

namespace hopvane::probe {
namespace {

// Ten thousand targets bring about five thousand replies a second, in
// bursts. The kernel grants at most net.core.rmem_max (212,992 bytes on a
// stock desktop, about 400 replies): the engine reads often enough for
// that, and asks for more in case the machine allows it.
constexpr int kReceiveQueue = 4 << 20;

class RealSocket final : public ProbeSocket {
 public:
  explicit RealSocket(icmp::IcmpSocket socket)
      : socket_(std::move(socket)), queueBytes_(socket_.ReceiveQueueBytes()) {}

  int Send(std::span<const std::byte> message, const IpAddress& to) override {
    return socket_.Send(message, to);
  }

  std::size_t Receive(std::span<icmp::Datagram> out) override {
    const std::size_t got = socket_.ReceiveWaiting(out);
    for (std::size_t i = 0; i < got; ++i)
      if (out[i].kernelDrops) Count(*out[i].kernelDrops);
    // The kernel drops only while the queue is full, and a full queue gives
    // a full batch: then ask, so that a drop with nothing queued after it
    // (no message to carry the count) is known too.
    if (got == out.size() && got > 0)
      if (const auto drops = socket_.ReadDropCount()) Count(*drops);
    return got;
  }

  std::uint64_t Drops() const override { return drops_.load(std::memory_order_relaxed); }
  int ReceiveQueueBytes() const override { return queueBytes_; }
  int Fd() const override { return socket_.Fd(); }
  void ClearError() override { socket_.ClearError(); }

  bool AttachReplyFilter() override {
    static const std::vector<sock_filter> v4 = icmp::OwnRepliesFilter(IpFamily::kV4);
    static const std::vector<sock_filter> v6 = icmp::OwnRepliesFilter(IpFamily::kV6);
    return socket_.AttachFilter(socket_.Family() == IpFamily::kV4 ? v4 : v6);
  }
  bool DetachReplyFilter() override { return socket_.DetachFilter(); }

 private:
  // The kernel's counter is 32 bits and only grows; ours does not wrap.
  void Count(std::uint32_t raw) {
    const std::uint32_t grown = raw - lastRaw_;
    if (grown == 0 || grown > (1u << 31)) return;  // older than what we know
    lastRaw_ = raw;
    drops_.fetch_add(grown, std::memory_order_relaxed);
  }

  icmp::IcmpSocket socket_;
  int queueBytes_ = 0;
  std::uint32_t lastRaw_ = 0;  // the engine's thread alone
  std::atomic<std::uint64_t> drops_{0};
};

class RealIo final : public ProbeIo {
 public:
  std::unique_ptr<ProbeSocket> Open(IpFamily family) override {
    int error = 0;
    auto socket = icmp::IcmpSocket::Open(family, &error);
    if (!socket) {
      errno = error;
      return nullptr;
    }
    // Requests (ours looped back, or someone pinging us) are never answers.
    const bool filtered = family == IpFamily::kV4
                              ? socket->BlockTypes({icmp::kEchoRequestV4})
                              : socket->BlockTypes({icmp::kEchoRequestV6, 130, 131, 132, 133, 134,
                                                    135, 136, 137, 143});
    if (!filtered) return nullptr;
    // Without receive stamps the monotonic measurement serves alone;
    // without the drop count every loss is blamed on the network.
    socket->EnableReceiveStamps();
    socket->CountDrops();
    socket->GrowReceiveQueue(kReceiveQueue);
    return std::make_unique<RealSocket>(std::move(*socket));
  }

  Clock::time_point Now() override { return Clock::now(); }

  std::int64_t RealtimeNow() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }
};

}  // namespace

ProbeIo& RealProbeIo() {
  static RealIo io;
  return io;
}

}  // namespace hopvane::probe
