#include "hopvane/reply_filter.h"

#include <cstddef>
#include <cstdint>

#include "hopvane/icmp_codec.h"

namespace hopvane::icmp {
namespace {

constexpr std::uint32_t kPass = 0xFFFFFFFF;  // the whole message
constexpr std::uint32_t kDrop = 0;

sock_filter Statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }

}  // namespace

// X holds where the ICMP message starts; every load is relative to it. A
// load past the end of the message ends the program with 0 (drop): an echo
// reply too short to hold our data is not ours.
std::vector<sock_filter> OwnRepliesFilter(IpFamily family, std::string_view data) {
  const bool v4 = family == IpFamily::kV4;
  std::vector<sock_filter> program;
  // IPv4: X = 4 * the header length field (IHL), options included.
  program.push_back(v4 ? Statement(BPF_LDX | BPF_B | BPF_MSH, 0)
                       : Statement(BPF_LDX | BPF_W | BPF_IMM, 0));
  program.push_back(Statement(BPF_LD | BPF_B | BPF_IND, 0));  // the type
  const std::size_t typeCheck = program.size();
  program.push_back({BPF_JMP | BPF_JEQ | BPF_K, 0, 0, v4 ? kEchoReplyV4 : kEchoReplyV6});
  // The data, big-endian, four bytes at a time, then two, then one.
  std::vector<std::size_t> mismatches;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t size = data.size() - at >= 4 ? 4 : data.size() - at >= 2 ? 2 : 1;
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < size; ++i)
      expected = expected << 8 | static_cast<std::uint8_t>(data[at + i]);
    const std::uint16_t width = size == 4 ? BPF_W : size == 2 ? BPF_H : BPF_B;
    program.push_back(
        Statement(BPF_LD | width | BPF_IND, static_cast<std::uint32_t>(kHeaderSize + at)));
    mismatches.push_back(program.size());
    program.push_back({BPF_JMP | BPF_JEQ | BPF_K, 0, 0, expected});
    at += size;
  }
  const std::size_t pass = program.size();
  program.push_back(Statement(BPF_RET | BPF_K, kPass));
  const std::size_t drop = program.size();
  program.push_back(Statement(BPF_RET | BPF_K, kDrop));
  // Jumps count the instructions skipped after the jump.
  program[typeCheck].jf = static_cast<std::uint8_t>(pass - typeCheck - 1);
  for (const std::size_t jump : mismatches)
    program[jump].jf = static_cast<std::uint8_t>(drop - jump - 1);
  return program;
}

}  // namespace hopvane::icmp
