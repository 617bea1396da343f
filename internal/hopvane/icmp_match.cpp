#include "hopvane/icmp_match.h"

namespace hopvane::icmp {
namespace {

Outcome OfKind(Kind kind) {
  switch (kind) {
    case Kind::kUnreachable: return Outcome::kUnreachable;
    case Kind::kTimeExceeded: return Outcome::kTimeExceeded;
    case Kind::kEchoRequest: return Outcome::kEchoRequest;
    default: return Outcome::kOther;
  }
}

}  // namespace

Outcome MatchEcho(IpFamily family, Bytes message, const IpAddress& sender, const Probe& probe) {
  // A raw listener sees every ICMP message of its family; messages from other
  // hosts belong to other probes.
  if (sender != probe.target) return Outcome::kOtherSender;
  const auto parsed = Parse(family, message);
  if (!parsed) return Outcome::kMalformed;
  if (parsed->kind != Kind::kEchoReply) return OfKind(parsed->kind);
  return parsed->echo->sequence == probe.sequence ? Outcome::kReply : Outcome::kOtherSequence;
}

Outcome MatchErrorReport(IpFamily family, const ErrorReport& report, const Probe& probe) {
  if (report.offender != probe.target) return Outcome::kOtherSender;
  return OfKind(KindOf(family, report.type));
}

}  // namespace hopvane::icmp
