#include "hopvane/probe/ping.h"

#include "hopvane/names/resolve.h"
#include "hopvane/probe/ping_detail.h"
#include "hopvane/probe/probe_engine.h"

namespace hopvane {

std::atomic<std::int32_t> seqPingCounter{0};

namespace detail {

// The atomic wraps; adding one to INT32_MAX in int would not, so the new
// value is formed in unsigned arithmetic and converted back (modular).
std::int32_t DrawPingValue() {
  const auto drawn =
      static_cast<std::uint32_t>(seqPingCounter.fetch_add(1, std::memory_order_relaxed));
  return static_cast<std::int32_t>(drawn + 1u);
}

std::int64_t RoundTrip(std::int64_t monotonicElapsed, std::optional<std::int64_t> kernelReceived,
                       std::int64_t realtimeSent) {
  std::int64_t measured = monotonicElapsed < 0 ? 0 : monotonicElapsed;
  if (kernelReceived) {
    const std::int64_t kernel = *kernelReceived - realtimeSent;
    // Outside the window the realtime clock was stepped: trust the monotonic one.
    if (kernel >= 0 && kernel <= measured) measured = kernel;
  }
  return measured + 1;
}

}  // namespace detail

PingResult Ping(const std::string& target) {
  const std::int32_t sequenceValue = detail::DrawPingValue();
  auto address = ResolveName(target, IpFamily::kV4);
  if (!address) address = ResolveName(target, IpFamily::kV6);
  if (!address) return {};
  return {probe::EchoExchange(*address, sequenceValue), address->Text()};
}

}  // namespace hopvane
