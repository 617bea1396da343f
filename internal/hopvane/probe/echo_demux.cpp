#include "hopvane/probe/echo_demux.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace hopvane::probe {
namespace {

// Multicast listener messages (130-132, 143) and neighbour discovery
// (133-137) are housekeeping of the link, sent from an on-link target's own
// address while a probe waits; never an answer.
bool IsLinkHousekeeping(IpFamily family, std::uint8_t type) {
  return family == IpFamily::kV6 && ((type >= 130 && type <= 137) || type == 143);
}

}  // namespace

std::size_t AddressHash::operator()(const IpAddress& address) const noexcept {
  const std::string_view bytes(reinterpret_cast<const char*>(address.bytes.data()), address.Size());
  return std::hash<std::string_view>{}(bytes) ^ static_cast<std::size_t>(address.family);
}

std::size_t EchoDemux::KeyHash::operator()(const Key& key) const noexcept {
  return AddressHash{}(key.target) ^ (std::size_t{key.sequence} * 0x9e3779b97f4a7c15ull);
}

bool EchoDemux::Add(ProbeId id, const icmp::Probe& probe) {
  const Key key{probe.target, probe.sequence};
  if (byId_.contains(id) || !byKey_.emplace(key, id).second) return false;
  byId_.emplace(id, probe);
  byTarget_[key.target].push_back(id);
  return true;
}

void EchoDemux::Reserve(std::size_t probes) {
  byKey_.reserve(probes);
  byId_.reserve(probes);
  byTarget_.reserve(probes);
}

void EchoDemux::Remove(ProbeId id) {
  const auto found = byId_.find(id);
  if (found == byId_.end()) return;
  const Key key{found->second.target, found->second.sequence};
  byId_.erase(found);
  byKey_.erase(key);
  const auto waiting = byTarget_.find(key.target);
  auto& ids = waiting->second;
  ids.erase(std::find(ids.begin(), ids.end(), id));
  if (ids.empty()) byTarget_.erase(waiting);
}

void EchoDemux::Judge(IpFamily family, icmp::Bytes message, const IpAddress& sender,
                      std::vector<Decision>& out) const {
  const auto parsed = icmp::Parse(family, message);
  if (parsed && IsLinkHousekeeping(family, parsed->type)) return;
  const bool error = parsed && (parsed->kind == icmp::Kind::kUnreachable ||
                                parsed->kind == icmp::Kind::kTimeExceeded);
  if (error) {
    // The sender is whichever host gave up; only the quote tells whose
    // request it was. An error about somebody else's datagram (another
    // program's UDP, a quote cut short) decides no probe of ours.
    if (!parsed->quoted || !parsed->quoted->echo) return;
    const auto found = byKey_.find({parsed->quoted->destination, parsed->quoted->echo->sequence});
    if (found == byKey_.end()) return;
    const icmp::Outcome outcome = icmp::MatchErrorReport(
        family, {sender, parsed->type, parsed->code}, byId_.at(found->second));
    if (!icmp::KeepsWaiting(outcome)) out.push_back({found->second, Decision::Verdict::kLoss});
    return;
  }
  const auto waiting = byTarget_.find(sender);
  if (waiting == byTarget_.end()) return;
  for (const ProbeId id : waiting->second) {
    const icmp::Outcome outcome = icmp::MatchEcho(family, message, sender, byId_.at(id));
    if (outcome == icmp::Outcome::kReply) {
      out.push_back({id, Decision::Verdict::kReply});
    } else if (!icmp::KeepsWaiting(outcome)) {
      out.push_back({id, Decision::Verdict::kLoss});
    }
  }
}

}  // namespace hopvane::probe
