// Which waiting echo probe does a message answer? One raw socket per family
// carries every probe of the process, so each message read is judged against
// all probes waiting. Pure bookkeeping on bytes and addresses; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_codec.h"
#include "hopvane/wire/icmp_match.h"

namespace hopvane::probe {

using ProbeId = std::uint32_t;

struct AddressHash {
  std::size_t operator()(const IpAddress& address) const noexcept;
};

// What a message decided for one waiting probe.
struct Decision {
  enum class Verdict { kReply, kLoss };
  ProbeId probe = 0;
  Verdict verdict = Verdict::kLoss;
};

class EchoDemux {
 public:
  // False when a probe with the same target and sequence number is waiting
  // already (their answers could not be told apart).
  bool Add(ProbeId id, const icmp::Probe& probe);
  // Forgets a probe that was decided or gave up; unknown ids are ignored.
  void Remove(ProbeId id);
  // Room for `probes` waiting at once without growing.
  void Reserve(std::size_t probes);
  std::size_t Size() const { return byId_.size(); }

  // Appends the probes that `message` (IP header removed) from `sender`
  // decides: each probe waiting for the sender judges it as a probe with a
  // listener of its own would (icmp::MatchEcho), except that an error
  // message quoting one of our requests concerns that request alone
  // (icmp::MatchErrorReport). In short:
  // - an echo reply decides the probe to its sender with its sequence
  //   number (the identifier, checksum and data are not examined); replies
  //   to other probes, or from other hosts, are skipped;
  // - echo requests (ours looped back, or a host pinging us) and the
  //   neighbour discovery of a link decide nothing;
  // - an error message that quotes an echo request concerns that request
  //   alone: sent by the probe's target it is a loss; sent by a router on
  //   the way it decides nothing;
  // - anything else from a host (another error, any other type, bytes that
  //   do not parse) is a loss for every probe waiting for that host.
  void Judge(IpFamily family, icmp::Bytes message, const IpAddress& sender,
             std::vector<Decision>& out) const;

 private:
  struct Key {
    IpAddress target;
    std::uint16_t sequence = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  std::unordered_map<Key, ProbeId, KeyHash> byKey_;
  std::unordered_map<ProbeId, icmp::Probe> byId_;
  std::unordered_map<IpAddress, std::vector<ProbeId>, AddressHash> byTarget_;
};

}  // namespace hopvane::probe
