// Does this ICMP message, from this sender, answer this echo probe, and how?
// Pure decisions on bytes and addresses; the sockets live elsewhere.
#pragma once

#include <cstdint>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_codec.h"

namespace hopvane::icmp {

// What a probe sent, as far as its answers can show it.
struct Probe {
  IpAddress target;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// An ICMP error the kernel reported on a socket's error queue (IP_RECVERR):
// the host that sent it and its type and code.
struct ErrorReport {
  IpAddress offender;
  std::uint8_t type = 0;
  std::uint8_t code = 0;
};

enum class Outcome {
  kReply,          // the target's echo reply carrying the probe's sequence number
  kOtherSequence,  // the target's echo reply to another probe
  kEchoRequest,    // a request, not an answer: ours looped back, or the target pinging us
  kOtherSender,    // from another host: another probe's traffic or a router's report
  kUnreachable,    // the target says it cannot be reached
  kTimeExceeded,   // the target reports a time-to-live or reassembly time-out
  kOther,          // any other message from the target
  kMalformed,      // from the target, but no valid ICMP message
};

// The verdict of the echo probe on one message read from its listener (IP
// header removed). Only the sender and the sequence number tell replies
// apart: the identifier, the checksum and the data are not examined.
Outcome MatchEcho(IpFamily family, Bytes message, const IpAddress& sender, const Probe& probe);

// The verdict on an error report: only one the target sent itself concerns
// the probe.
Outcome MatchErrorReport(IpFamily family, const ErrorReport& report, const Probe& probe);

// The verdict of a traceroute probe on one message read from its unconnected
// listener (IP header removed). Routers answer for the destination, so a
// message belongs to the probe by what it carries, not by its sender alone.
enum class TraceOutcome {
  kEchoReply,     // the destination's echo reply with the probe's identifier and sequence number
  kTimeExceeded,  // time exceeded, quoting the probe's own echo request
  kUnreachable,   // destination unreachable, quoting the probe's own echo request
  kNotOurs,       // anything else, or too short to tell: the probe keeps waiting
};

// A quote belongs to the probe when it is an echo request to the probe's
// target with its identifier and sequence number; the 8 bytes of ICMP header
// every router must quote are enough.
TraceOutcome MatchTraceProbe(IpFamily family, Bytes message, const IpAddress& sender,
                             const Probe& probe);

// Whether the echo probe keeps waiting after this outcome, rather than ending
// with a reply or with a loss.
constexpr bool KeepsWaiting(Outcome outcome) {
  return outcome == Outcome::kOtherSequence || outcome == Outcome::kEchoRequest ||
         outcome == Outcome::kOtherSender;
}

}  // namespace hopvane::icmp
