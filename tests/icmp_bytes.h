// Byte vectors for the ICMP codec and matcher tests: IPv4 and IPv6 headers,
// echo messages and error messages written out field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "hopvane/ip_address.h"

namespace icmptest {

using Packet = std::vector<std::byte>;

inline Packet Of(std::initializer_list<int> values) {
  Packet out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

inline Packet Text(std::string_view text) {
  const auto bytes = std::as_bytes(std::span(text));
  return Packet(bytes.begin(), bytes.end());
}

inline Packet Join(std::initializer_list<Packet> parts) {
  Packet out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Packet Address(const hopvane::IpAddress& address) {
  Packet out;
  for (std::size_t i = 0; i < address.Size(); ++i)
    out.push_back(static_cast<std::byte>(address.bytes[i]));
  return out;
}

inline hopvane::IpAddress Ip(const char* text) { return *hopvane::IpAddress::FromText(text); }

// An echo request or reply (any type) with its checksum left 0.
inline Packet Echo(int type, std::uint16_t identifier, std::uint16_t sequence,
                   std::string_view data = "Hopvane") {
  return Join(
      {Of({type, 0, 0, 0, identifier >> 8, identifier & 0xff, sequence >> 8, sequence & 0xff}),
       Text(data)});
}

// An IPv4 header of `words` 32-bit words (options zero) in front of `payload`.
inline Packet IPv4(const char* source, const char* destination, int protocol, const Packet& payload,
                   int words = 5) {
  const int total = words * 4 + static_cast<int>(payload.size());
  Packet header = Of({0x40 | words, 0, total >> 8, total & 0xff, 0, 0, 0, 0, 64, protocol, 0, 0});
  header = Join({header, Address(Ip(source)), Address(Ip(destination))});
  header.resize(static_cast<std::size_t>(words) * 4);
  return Join({header, payload});
}

// The fixed IPv6 header in front of `payload`.
inline Packet IPv6(const char* source, const char* destination, int nextHeader,
                   const Packet& payload) {
  const int length = static_cast<int>(payload.size());
  return Join({Of({0x60, 0, 0, 0, length >> 8, length & 0xff, nextHeader, 64}), Address(Ip(source)),
               Address(Ip(destination)), payload});
}

// An error message of `type` and `code` quoting `datagram`.
inline Packet Error(int type, int code, const Packet& datagram) {
  return Join({Of({type, code, 0, 0, 0, 0, 0, 0}), datagram});
}

}  // namespace icmptest
