// Reading a netlink dump from bytes: the kernel's flags for an interrupted
// dump, a truncated datagram and errors, without a socket.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <vector>

#include "hopvane/system/netlink_dump.h"

namespace {

// The sequence number of the request under test; messages that carry another one must be ignored.
constexpr std::uint32_t kSeq = 7;

// The defaults describe an ordinary message of the dump, so a case spells out only what differs.
struct Part {
  std::uint16_t type;
  std::uint32_t seq = kSeq;
  std::uint16_t flags = NLM_F_MULTI;
  std::int32_t error = 0;  // NLMSG_ERROR only
};

// One datagram as the kernel lays it out: aligned messages back to back.
class Datagram {
 public:
  explicit Datagram(std::initializer_list<Part> parts) {
    for (const Part& part : parts) Add(part);
  }
  // The words are cut to the length in bytes. The span borrows from this object and is valid only
  // while it lives.
  std::span<const std::byte> Bytes() const {
    return std::as_bytes(std::span(words_)).first(length_);
  }

 private:
  void Add(const Part& part) {
    // A message other than an error gets an ifinfomsg of zeros, NLMSG_DONE included, since the
    // tests look at headers only.
    const std::size_t payload = part.type == NLMSG_ERROR ? sizeof(nlmsgerr) : sizeof(ifinfomsg);
    const std::size_t at = length_;
    // NLMSG_SPACE includes the padding, so the next header starts on a 4-byte boundary: an
    // ifinfomsg of 16 bytes takes 32 with its header.
    length_ += NLMSG_SPACE(payload);
    // Resizing can move the storage, so the header pointer is taken only afterwards, from the
    // offset saved above. New words are zero.
    words_.resize((length_ + 3) / 4);
    auto* header = reinterpret_cast<nlmsghdr*>(reinterpret_cast<std::byte*>(words_.data()) + at);
    // The length field leaves out the trailing padding, unlike the step to the next message.
    header->nlmsg_len = NLMSG_LENGTH(payload);
    header->nlmsg_type = part.type;
    header->nlmsg_flags = part.flags;
    header->nlmsg_seq = part.seq;
    if (part.type == NLMSG_ERROR) static_cast<nlmsgerr*>(NLMSG_DATA(header))->error = part.error;
  }

  // Words instead of bytes give the headers the 4-byte alignment that nlmsghdr needs.
  std::vector<std::uint32_t> words_;
  std::size_t length_ = 0;
};

struct DumpCase {
  const char* name;
  std::vector<Datagram> datagrams;
  // Marks only the last datagram as truncated; those before it arrive whole.
  bool truncatedLast;
  int handed;  // RTM_NEWLINK messages passed on
  // Filled by position: done, error, interrupted.
  hopvane::DumpProgress want;
};

// Test names carry the case's name, not its bytes.
void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

class DumpRead : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpRead, FollowsTheKernelsFlags) {
  const DumpCase& c = GetParam();
  // One progress for all datagrams, because an interruption flagged in the first must still be
  // known at the end.
  hopvane::DumpProgress progress;
  int handed = 0;
  for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
    // A case may not list datagrams behind the one that ends the dump, since a reader stops there.
    ASSERT_FALSE(progress.done) << "read on after the end, datagram " << i;
    const bool truncated = c.truncatedLast && i + 1 == c.datagrams.size();
    hopvane::ReadDumpDatagram(
        c.datagrams[i].Bytes(), truncated, kSeq, RTM_NEWLINK,
        [&](const nlmsghdr& m) {
          EXPECT_EQ(m.nlmsg_type, RTM_NEWLINK);
          ++handed;
        },
        progress);
  }
  EXPECT_EQ(handed, c.handed);
  EXPECT_EQ(progress.done, c.want.done);
  // The kernel sends errors as negative numbers and the progress holds them as positive ones:
  // -EPERM arrives as EPERM.
  EXPECT_EQ(progress.error, c.want.error);
  EXPECT_EQ(progress.interrupted, c.want.interrupted);
}

const Part kLink{RTM_NEWLINK};
const Part kDone{NLMSG_DONE};

// In the truncated case the last datagram holds two links but passes on neither, so only the first
// datagram's link counts and the dump ends with EMSGSIZE. An NLMSG_ERROR of 0 also ends the dump,
// without an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpRead,
    ::testing::Values(
        DumpCase{"OneDatagram", {Datagram{kLink, kLink, kDone}}, false, 2, {true, 0, false}},
        DumpCase{"AcrossDatagrams",
                 {Datagram{kLink}, Datagram{kLink}, Datagram{kDone}},
                 false,
                 2,
                 {true, 0, false}},
        DumpCase{"NotYetDone", {Datagram{kLink}}, false, 1, {false, 0, false}},
        DumpCase{"OtherRequestIgnored",
                 {Datagram{kLink, Part{RTM_NEWLINK, kSeq + 1}, Part{NLMSG_DONE, kSeq + 1}, kDone}},
                 false,
                 1,
                 {true, 0, false}},
        DumpCase{"OtherTypeIgnored",
                 {Datagram{Part{RTM_NEWADDR}, kLink, kDone}},
                 false,
                 1,
                 {true, 0, false}},
        DumpCase{"InterruptedOnDone",
                 {Datagram{kLink}, Datagram{Part{NLMSG_DONE, kSeq, NLM_F_MULTI | NLM_F_DUMP_INTR}}},
                 false,
                 1,
                 {true, 0, true}},
        DumpCase{"InterruptedEarlyStaysInterrupted",
                 {Datagram{Part{RTM_NEWLINK, kSeq, NLM_F_MULTI | NLM_F_DUMP_INTR}},
                  Datagram{kLink, kDone}},
                 false,
                 2,
                 {true, 0, true}},
        DumpCase{"TruncatedIsAnError",
                 {Datagram{kLink}, Datagram{kLink, kLink}},
                 true,
                 1,
                 {true, EMSGSIZE, false}},
        DumpCase{"KernelError",
                 {Datagram{Part{NLMSG_ERROR, kSeq, 0, -EPERM}}},
                 false,
                 0,
                 {true, EPERM, false}},
        DumpCase{"ErrorZeroIsAnAck",
                 {Datagram{kLink, Part{NLMSG_ERROR, kSeq, 0, 0}}},
                 false,
                 1,
                 {true, 0, false}}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

// A length that runs past the datagram ends the reading there.
TEST(DumpReadBytes, ShortMessageIsNotRead) {
  Datagram datagram{kLink, kDone};
  // A view into the datagram above, which therefore needs a name and must outlive the call.
  const auto bytes = datagram.Bytes();
  hopvane::DumpProgress progress;
  int handed = 0;
  // The 18 bytes left hold the complete 16-byte header, but that header claims 32. The length can
  // be read, and it is the check against the remaining bytes that must stop the reading.
  hopvane::ReadDumpDatagram(
      bytes.first(NLMSG_HDRLEN + 2), false, kSeq, RTM_NEWLINK, [&](const nlmsghdr&) { ++handed; },
      progress);
  EXPECT_EQ(handed, 0);
  // The NLMSG_DONE lies beyond the cut, so the dump must not count as finished.
  EXPECT_FALSE(progress.done);
}

}  // namespace
