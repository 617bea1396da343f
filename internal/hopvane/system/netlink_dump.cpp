#include "hopvane/system/netlink_dump.h"

#include <cerrno>

namespace hopvane {

void ReadDumpDatagram(std::span<const std::byte> datagram, bool truncated, std::uint32_t seq,
                      std::uint16_t answer, const std::function<void(const nlmsghdr&)>& onMessage,
                      DumpProgress& progress) {
  if (truncated) {
    progress.done = true;
    progress.error = EMSGSIZE;
    return;
  }
  int remaining = static_cast<int>(datagram.size());
// The kernel's NLMSG_OK compares the u32 message length with the int length left.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
  for (auto* message = reinterpret_cast<const nlmsghdr*>(datagram.data());
       NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
    if (message->nlmsg_seq != seq) continue;
    // The flag may sit on any part of the answer, NLMSG_DONE included.
    if (message->nlmsg_flags & NLM_F_DUMP_INTR) progress.interrupted = true;
    if (message->nlmsg_type == NLMSG_DONE) {
      progress.done = true;
      return;
    }
    if (message->nlmsg_type == NLMSG_ERROR) {
      progress.done = true;
      if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
        progress.error = EPROTO;
        return;
      }
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
      progress.error = -error->error;
      return;
    }
    if (message->nlmsg_type == answer) onMessage(*message);
  }
#pragma GCC diagnostic pop
}

}  // namespace hopvane
