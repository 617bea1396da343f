#include "hopvane/probe/reply_filter.h"

#include <cstddef>
#include <cstdint>

#include "hopvane/wire/icmp_codec.h"

namespace hopvane::icmp {
namespace {

constexpr std::uint32_t kPass = 0xFFFFFFFF;  // the whole message
constexpr std::uint32_t kDrop = 0;

sock_filter Statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }

}  // namespace

// X holds where the ICMP message starts; every load is relative to it.
std::vector<sock_filter> OwnRepliesFilter(IpFamily family, std::uint32_t sampleOneIn,
                                          std::string_view data) {
  const bool v4 = family == IpFamily::kV4;
  std::vector<sock_filter> program;
  // IPv4: X = 4 * the header length field (IHL), options included.
  program.push_back(v4 ? Statement(BPF_LDX | BPF_B | BPF_MSH, 0)
                       : Statement(BPF_LDX | BPF_W | BPF_IMM, 0));
  program.push_back(Statement(BPF_LD | BPF_B | BPF_IND, 0));  // the type
  const std::size_t typeCheck = program.size();
  program.push_back({BPF_JMP | BPF_JEQ | BPF_K, 0, 0, v4 ? kEchoReplyV4 : kEchoReplyV6});
  // A reply too short to hold our data is foreign (a load past the end
  // would end the program, sample or not).
  std::vector<std::size_t> mismatches;
  program.push_back(Statement(BPF_LD | BPF_W | BPF_LEN, 0));
  program.push_back(Statement(BPF_ALU | BPF_SUB | BPF_X, 0));
  mismatches.push_back(program.size());
  program.push_back(
      {BPF_JMP | BPF_JGE | BPF_K, 0, 0, static_cast<std::uint32_t>(kHeaderSize + data.size())});
  // The data, big-endian, four bytes at a time, then two, then one.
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
  // A foreign reply: the sample passes (the kernel's random number, its
  // low bits all 0), the rest is dropped. Jumps only go forward.
  const std::size_t foreign = program.size();
  if (sampleOneIn > 0) {
    program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS,
                                static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_RANDOM)));
    program.push_back({BPF_JMP | BPF_JSET | BPF_K, 1, 0, sampleOneIn - 1});
    program.push_back(Statement(BPF_RET | BPF_K, kPass));
  }
  program.push_back(Statement(BPF_RET | BPF_K, kDrop));
  // Jumps count the instructions skipped after the jump.
  program[typeCheck].jf = static_cast<std::uint8_t>(pass - typeCheck - 1);
  for (const std::size_t jump : mismatches)
    program[jump].jf = static_cast<std::uint8_t>(foreign - jump - 1);
  return program;
}

bool IsForeignReply(IpFamily family, Bytes message, std::string_view data) {
  const std::uint8_t reply = family == IpFamily::kV4 ? kEchoReplyV4 : kEchoReplyV6;
  if (message.size() < kHeaderSize || std::to_integer<std::uint8_t>(message[0]) != reply)
    return false;
  if (message.size() < kHeaderSize + data.size()) return true;
  for (std::size_t i = 0; i < data.size(); ++i)
    if (std::to_integer<char>(message[kHeaderSize + i]) != data[i]) return true;
  return false;
}

}  // namespace hopvane::icmp
