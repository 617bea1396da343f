#include "hopvane/wire/icmp_match.h"

namespace hopvane::icmp {
namespace {

Outcome OfKind(Kind kind) {
  switch (kind) {
    case Kind::kUnreachable:
      return Outcome::kUnreachable;
    case Kind::kTimeExceeded:
      return Outcome::kTimeExceeded;
    case Kind::kEchoRequest:
      return Outcome::kEchoRequest;
    default:
      return Outcome::kOther;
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

TraceOutcome MatchTraceProbe(IpFamily family, Bytes message, const IpAddress& sender,
                             const Probe& probe) {
  const auto parsed = Parse(family, message);
  if (!parsed) return TraceOutcome::kNotOurs;
  switch (parsed->kind) {
    case Kind::kEchoReply: {
      // Replies to other pings of this host reach every raw listener too.
      const Echo& echo = *parsed->echo;
      const bool ours = sender == probe.target && echo.identifier == probe.identifier &&
                        echo.sequence == probe.sequence;
      return ours ? TraceOutcome::kEchoReply : TraceOutcome::kNotOurs;
    }
    case Kind::kTimeExceeded:
    case Kind::kUnreachable: {
      // The sender is whichever router gave up; only the quote tells whose
      // packet it was.
      const auto& quoted = parsed->quoted;
      const bool ours = quoted && quoted->echo && quoted->destination == probe.target &&
                        quoted->echo->identifier == probe.identifier &&
                        quoted->echo->sequence == probe.sequence;
      if (!ours) return TraceOutcome::kNotOurs;
      return parsed->kind == Kind::kTimeExceeded ? TraceOutcome::kTimeExceeded
                                                 : TraceOutcome::kUnreachable;
    }
    default:
      // Our own request looped back, or traffic no probe of ours draws.
      return TraceOutcome::kNotOurs;
  }
}

}  // namespace hopvane::icmp
