// The filter that keeps foreign echo replies out of the prober's receive
// queue, run by the kernel on a real raw socket in the test network: dst
// sends hand-made ICMP messages to the client, and the test reads what the
// socket let in. Each message is followed by one that always passes (a
// marker), so that "not there once the marker came" means dropped.

#include "hopvane/probe/reply_filter.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/wire/icmp_codec.h"
#include "hopvane/wire/icmp_socket.h"
#include "netns_gtest.h"

namespace {

using namespace std::chrono_literals;
using hopvane::IpFamily;
using hopvane::icmp::Datagram;
using hopvane::icmp::IcmpSocket;
using icmptest::Packet;
using netns::Clock;

constexpr char kClientV4[] = "192.0.2.129";
constexpr char kDstV4[] = "192.0.2.142";
constexpr char kClientV6[] = "2001:db8:1:1::1";
constexpr char kDstV6[] = "2001:db8::7";

// The message as it was sent: the checksum the injector filled in left out.
Packet WithoutChecksum(Packet message) {
  if (message.size() >= 4) message[2] = message[3] = std::byte{0};
  return message;
}

// A socket of the client and an injector in dst.
class ReplyFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::thread([this] {
      if (netns::Enter("HOPVANE_NS_DST")) injector_ = std::make_unique<netns::Injector>();
    }).join();
    ASSERT_TRUE(injector_ && injector_->Ok()) << "no injector in dst";
  }

  static std::optional<IcmpSocket> OpenSocket(IpFamily family) {
    auto socket = IcmpSocket::Open(family);
    if (socket) socket->GrowReceiveQueue(1 << 20);
    return socket;
  }

  void Send(IpFamily family, const Packet& message, int ipWords = 5) {
    const bool v4 = family == IpFamily::kV4;
    ASSERT_TRUE(
        injector_->SendIcmp(v4 ? kDstV4 : kDstV6, v4 ? kClientV4 : kClientV6, message, ipWords));
  }

  // A message that passes any filter: our reply, with a sequence number of
  // its own.
  Packet Marker(IpFamily family) {
    return icmptest::Echo(family == IpFamily::kV4 ? 0 : 129, 0x4d4b, ++markers_);
  }

  // Sends `message` and then a marker; true when the socket let `message`
  // in before the marker came.
  bool LetIn(IcmpSocket& socket, const Packet& message, int ipWords = 5) {
    const IpFamily family = socket.Family();
    const Packet marker = Marker(family);
    Send(family, message, ipWords);
    Send(family, marker);
    return Contains(ReadUntil(socket, marker), message);
  }

  static bool Contains(const std::vector<Packet>& read, const Packet& message) {
    return std::find(read.begin(), read.end(), WithoutChecksum(message)) != read.end();
  }

  // The messages read until `marker` arrives (or 5 s pass), checksums left out.
  static std::vector<Packet> ReadUntil(IcmpSocket& socket, const Packet& marker) {
    std::vector<Datagram> batch(IcmpSocket::kMaxBatch);
    std::vector<Packet> read;
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      pollfd waiter{socket.Fd(), POLLIN, 0};
      poll(&waiter, 1, 100);
      const std::size_t got = socket.ReceiveWaiting(batch);
      for (std::size_t i = 0; i < got; ++i) {
        hopvane::icmp::Bytes bytes =
            std::as_bytes(std::span(batch[i].bytes)).first(batch[i].length);
        if (socket.Family() == IpFamily::kV4) bytes = *hopvane::icmp::StripIPv4Header(bytes);
        const Packet message = WithoutChecksum(Packet(bytes.begin(), bytes.end()));
        if (message == marker) return read;
        read.push_back(message);
      }
    }
    ADD_FAILURE() << "the marker never came";
    return read;
  }

  std::unique_ptr<netns::Injector> injector_;
  std::uint16_t markers_ = 0;
};

struct Case {
  const char* what;
  IpFamily family;
  Packet message;  // the ICMP message, checksum left 0
  int ipWords;     // IPv4: the header's length in 32-bit words
  bool passes;
};

std::vector<Case> Cases() {
  using icmptest::Echo;
  using icmptest::Error;
  const Packet request4 = icmptest::IPv4(kClientV4, kDstV4, 1, Echo(8, 0x1234, 7));
  const Packet request6 = icmptest::IPv6(kClientV6, kDstV6, 58, Echo(128, 0x1234, 7));
  const Packet udp4 = icmptest::IPv4(kClientV4, kDstV4, 17, icmptest::Of({0, 1, 0, 2, 0, 8, 0, 0}));
  return {
      {"our reply", IpFamily::kV4, Echo(0, 0x1111, 1), 5, true},
      {"our reply, data longer", IpFamily::kV4, Echo(0, 0x1111, 2, "Hopvane and more"), 5, true},
      {"our reply behind IP options", IpFamily::kV4, Echo(0, 0x1111, 3), 8, true},
      {"foreign reply", IpFamily::kV4, Echo(0, 0x2222, 1, "flood"), 5, false},
      {"foreign reply behind IP options", IpFamily::kV4, Echo(0, 0x2222, 2, "flood"), 8, false},
      {"reply without data", IpFamily::kV4, Echo(0, 0x2222, 3, ""), 5, false},
      {"reply, first byte differs", IpFamily::kV4, Echo(0, 0x2222, 4, "hopvane"), 5, false},
      {"reply, last byte differs", IpFamily::kV4, Echo(0, 0x2222, 5, "Hopvana"), 5, false},
      {"reply cut short", IpFamily::kV4, Echo(0, 0x2222, 6, "Hopvan"), 5, false},
      {"unreachable", IpFamily::kV4, Error(3, 1, request4), 5, true},
      {"unreachable behind IP options", IpFamily::kV4, Error(3, 1, request4), 8, true},
      {"unreachable about UDP", IpFamily::kV4, Error(3, 3, udp4), 5, true},
      {"time exceeded", IpFamily::kV4, Error(11, 0, request4), 5, true},
      {"v6 our reply", IpFamily::kV6, Echo(129, 0x1111, 1), 5, true},
      {"v6 foreign reply", IpFamily::kV6, Echo(129, 0x2222, 1, "flood"), 5, false},
      {"v6 reply, last byte differs", IpFamily::kV6, Echo(129, 0x2222, 2, "Hopvana"), 5, false},
      {"v6 unreachable", IpFamily::kV6, Error(1, 3, request6), 5, true},
      {"v6 time exceeded", IpFamily::kV6, Error(3, 0, request6), 5, true},
  };
}

// Without its random sample, so that a foreign reply never passes; the
// engine's own test of a message says the same as the kernel's.
TEST_F(ReplyFilterTest, PassesEverythingButForeignEchoReplies) {
  for (const IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    auto socket = OpenSocket(family);
    ASSERT_TRUE(socket.has_value());
    ASSERT_TRUE(socket->AttachFilter(hopvane::icmp::OwnRepliesFilter(family, 0)));
    for (const Case& c : Cases()) {
      if (c.family != family) continue;
      EXPECT_EQ(LetIn(*socket, c.message, c.ipWords), c.passes) << c.what;
      EXPECT_EQ(hopvane::icmp::IsForeignReply(family, c.message), !c.passes) << c.what;
    }
  }
}

// The sample: about one foreign reply in N passes (here N = 4 of 400 sent:
// 100 expected, the bounds 7 standard deviations away), replies too short
// for our data included; ours all pass. The kernel takes the program as
// the engine attaches it, its sample of 1 in 1,024 and all.
TEST_F(ReplyFilterTest, LetsARandomSampleOfForeignRepliesThrough) {
  for (const IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    auto socket = OpenSocket(family);
    ASSERT_TRUE(socket.has_value());
    ASSERT_TRUE(socket->AttachFilter(hopvane::icmp::OwnRepliesFilter(family)));
    ASSERT_TRUE(socket->AttachFilter(hopvane::icmp::OwnRepliesFilter(family, 4)));
    const std::uint8_t reply = family == IpFamily::kV4 ? 0 : 129;
    for (int i = 0; i < 400; ++i)
      Send(family, icmptest::Echo(reply, 0x4444, static_cast<std::uint16_t>(i),
                                  i % 2 == 0 ? "flood" : "Hop"));
    for (int i = 0; i < 20; ++i)
      Send(family, icmptest::Echo(reply, 0x5555, static_cast<std::uint16_t>(i)));
    const Packet marker = Marker(family);
    Send(family, marker);
    int foreign = 0;
    int ours = 0;
    for (const Packet& message : ReadUntil(*socket, marker)) {
      foreign += message[4] == std::byte{0x44};
      ours += message[4] == std::byte{0x55};
    }
    EXPECT_GT(foreign, 40);
    EXPECT_LT(foreign, 160);
    EXPECT_EQ(ours, 20);
  }
}

// Switching the filter on and off loses nothing queued, and the messages it
// keeps out are not the kernel's drops on a full queue (the engine would
// take them for its own trouble and never let the filter go).
TEST_F(ReplyFilterTest, ChangesLoseNothingQueuedAndItsDropsAreNotOverflow) {
  for (const IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    auto socket = OpenSocket(family);
    ASSERT_TRUE(socket.has_value());
    const std::uint8_t reply = family == IpFamily::kV4 ? 0 : 129;
    const Packet foreign = icmptest::Echo(reply, 0x3333, 1, "flood");
    const Packet marker = Marker(family);
    Send(family, foreign);
    Send(family, marker);
    // The foreign reply is queued once the socket is readable (it was sent
    // first); the marker, ours, passes the filter whenever it comes.
    pollfd waiter{socket->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&waiter, 1, 5000), 1);
    ASSERT_TRUE(socket->AttachFilter(hopvane::icmp::OwnRepliesFilter(family, 0)));
    EXPECT_TRUE(Contains(ReadUntil(*socket, marker), foreign)) << "queued before the filter";
    for (int i = 0; i < 20; ++i) Send(family, icmptest::Echo(reply, 0x3333, 100 + i, "flood"));
    EXPECT_FALSE(LetIn(*socket, foreign));
    EXPECT_EQ(socket->ReadDropCount(), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(socket->DetachFilter());
    EXPECT_TRUE(LetIn(*socket, foreign)) << "after the filter";
  }
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "reply_filter_netns_test"); }
