// One ICMP echo exchange with one target.
#pragma once

#include <cstdint>
#include <string>

namespace hopvane {

struct PingResult {
  std::int64_t roundTrip = 0;  // nanoseconds; 0 = no valid reply, otherwise measured time + 1
  std::string address;  // resolved address as canonical text; empty when the target did not resolve
};

// Resolves `target` (IPv4 first, then IPv6), sends one echo request with the
// data "Hopvane" through the process's probe engine and waits up to 4 seconds
// after sending for the target's reply to it. Safe to call from many threads
// at once. Every failure is a round trip of 0: no rights for raw sockets, a
// send that fails, no reply in time, or any message from the target other
// than an echo reply.
PingResult Ping(const std::string& target);

}  // namespace hopvane
