// A socket filter for floods of echo replies. The kernel hands every raw
// ICMP listener of the host a copy of every echo reply that arrives; under
// a flood (somebody's ping -f, replies reflected at us) the foreign ones
// fill the receive queue and the kernel drops our replies with theirs.
// This filter runs in the kernel before a message is queued: it passes
// every ICMP message except echo replies whose data does not start with
// the data our requests carry, so foreign replies take no room. The probe
// engine attaches it only while the kernel drops (echo_engine.cpp); the
// rest of the time replies are matched by sender and sequence number alone.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_codec.h"

namespace hopvane::icmp {

// The data every echo request of the probe engine carries.
inline constexpr std::string_view kEchoData = "Hopvane";
// One foreign reply in this many, drawn at random, passes all the same:
// while the filter is on, the engine sees from them that the flood goes
// on, without letting it into the queue (a flood of 400,000 a second
// leaves 400 a second).
inline constexpr std::uint32_t kForeignSample = 1024;

// The classic BPF program for a raw socket of `family`: an IPv4 raw socket
// shows it the IP header first (any length, options included), an ICMPv6
// socket the message alone. `sampleOneIn`, a power of two or 0 for none,
// is the share of foreign replies let through. `data` is at most 32 bytes.
std::vector<sock_filter> OwnRepliesFilter(IpFamily family,
                                          std::uint32_t sampleOneIn = kForeignSample,
                                          std::string_view data = kEchoData);

// True for what the filter keeps out (but for its sample): an echo reply
// (`message` without its IP header) whose data does not start with `data`.
bool IsForeignReply(IpFamily family, Bytes message, std::string_view data = kEchoData);

}  // namespace hopvane::icmp
