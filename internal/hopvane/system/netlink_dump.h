// Reading the answer to a routing netlink dump, one received datagram at a
// time, without I/O: the interface listing feeds it what recvmsg gave.
#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace hopvane {

// Where a dump stands after the datagrams read so far.
struct DumpProgress {
  bool done = false;         // NLMSG_DONE, an error or a truncated datagram was read
  int error = 0;             // errno value; EMSGSIZE for a truncated datagram
  bool interrupted = false;  // the kernel flagged the dump inconsistent (NLM_F_DUMP_INTR)
};

// Reads one datagram of the dump that answers request `seq`: hands each
// message of type `answer` to `onMessage`, in order, and updates `progress`.
// `truncated` is recvmsg's MSG_TRUNC: the datagram did not fit the buffer, so
// the dump misses messages.
void ReadDumpDatagram(std::span<const std::byte> datagram, bool truncated, std::uint32_t seq,
                      std::uint16_t answer, const std::function<void(const nlmsghdr&)>& onMessage,
                      DumpProgress& progress);

}  // namespace hopvane
