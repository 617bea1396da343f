// ∞ PING, TRACE and HOPVANE in the window while a test host sends the
// workstation stray ICMP: echo replies from other hosts, truncated and
// malformed messages, and time-exceeded and unreachable messages quoting
// other packets. Runs inside tests/netns/testnet.sh (path and hosts in its
// header).
//
// Strays come from hosts other than the targets: the echo probe takes any
// error message from its target as the end of that probe, whatever the
// message quotes. So while HOPVANE pings the routers, their reports on other
// packets come from forged senders instead.
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/task.h"
#include "netns_shell_test.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;
using namespace std::chrono_literals;
using icmptest::Echo;
using icmptest::Error;
using icmptest::IPv4;
using icmptest::Of;

namespace {
constexpr const char* kWorkstation = "192.0.2.129";

std::string stranger(int i) { return "198.18.3." + std::to_string(i % 250 + 1); }

// One round of strays: replies from strangers with every identifier and
// sequence number over time, messages too short to parse, and errors from
// the path's routers quoting packets that are not the workstation's probes.
// `routers` stand for r1 and r3, the senders of the errors.
std::vector<std::pair<std::string, icmptest::Packet>> strays(
    int round, const std::array<std::string, 2>& routers) {
  const auto number = static_cast<std::uint16_t>(round * 257);
  const std::string other = stranger(round);
  const auto request = [](const char* from, const std::string& to, std::uint16_t id,
                          std::uint16_t seq) {
    return IPv4(from, to.c_str(), 1, Echo(8, id, seq));
  };
  return {
      {other, Echo(0, number, number)},
      {other,
       Echo(0, static_cast<std::uint16_t>(round), static_cast<std::uint16_t>(round + 1), "")},
      {other, Of({0, 0, 0, 0})},
      {other, Of({0, 0, 0, 0, 0, 7})},
      {other, Of({11, 0, 0, 0})},
      {other, Of({3, 1, 0, 0, 0, 0, 0, 0, 0x45, 0})},
      {other, Of({0x2a, 0x99, 0, 0, 1, 2, 3, 4})},
      // Routers reporting on traffic to other hosts, or from another host.
      {routers[0], Error(11, 0, request(kWorkstation, other, number, number))},
      {routers[1], Error(11, 0, request("198.18.3.9", "192.0.2.142", number, number))},
      {routers[1], Error(3, 1, request(kWorkstation, "192.0.2.77", number, number))},
      // A quote cut short inside its IP header.
      {routers[0], Error(11, 0, Of({0x45, 0, 0, 28, 0, 0}))},
      {routers[0],
       Error(11, 0,
             IPv4(kWorkstation, "192.0.2.142", 17, Of({0x82, 0x9a, 0x82, 0x9b, 0, 8, 0, 0})))},
  };
}

// Sends strays to the workstation from r1's namespace, paced, until
// destroyed: a flood would fill receive buffers and the kernel would then
// drop real answers too. From r1 any sender can be forged.
class strayHost {
 public:
  explicit strayHost(std::array<std::string, 2> routers)
      : routers_(std::move(routers)), thread_([this](std::stop_token stop) { run(stop); }) {}
  int sent() const { return sent_.load(); }
  bool failed() const { return failed_.load(); }

 private:
  void run(std::stop_token stop) {
    const bool entered = netns::Enter("HOPVANE_NS_R1");
    netns::Injector injector;
    if (!entered || !injector.Ok()) {
      failed_ = true;
      return;
    }
    for (int round = 0; !stop.stop_requested(); ++round) {
      for (auto& [sender, message] : strays(round, routers_))
        if (injector.SendIcmp(sender.c_str(), kWorkstation, std::move(message))) ++sent_;
      hopvane::PauseFor(stop, 2ms);
    }
  }

  const std::array<std::string, 2> routers_;
  std::atomic<int> sent_{0};
  std::atomic<bool> failed_{false};
  std::jthread thread_;
};

const std::array<std::string, 2> kRouters = {"192.0.2.130", "192.0.2.138"};
const std::array<std::string, 2> kForgedRouters = {"198.18.3.251", "198.18.3.252"};

const QString kTraceHead = traceHeader("192.0.2.142", "dst.path.example");
}  // namespace

class StrayIcmpNetnsTest : public netnsShellTest {
  Q_OBJECT
  std::unique_ptr<strayHost> host_;
  int ticks_ = 0;
  QTimer ticker_;

  void run(QPushButton* button, const QString& typed, const std::array<std::string, 2>& routers) {
    host_ = std::make_unique<strayHost>(routers);
    QTRY_VERIFY(host_->sent() > 0 || host_->failed());
    QVERIFY(!host_->failed());
    s->inputEntry->setPlainText(typed);
    tap(button);
  }

  // The strays kept coming, and the event loop kept turning, meanwhile.
  void expectStraysAndTicks(int ticksBefore) {
    QVERIFY(!host_->failed());
    QVERIFY2(host_->sent() > 1000, qPrintable(QString::number(host_->sent())));
    QVERIFY(ticks_ > ticksBefore);
  }

  void expectPath() {
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, kTraceHead).size(), 4, kLongTimeoutMs);
    const QStringList lines = hopLines(s->inputEntry, kTraceHead);
    for (int hop = 1; hop <= 4; ++hop) {
      QVERIFY2(lines[hop - 1].startsWith(QStringLiteral(" %1\t").arg(hop)),
               qPrintable(lines[hop - 1]));
      QVERIFY2(lineEndsWithHost(lines[hop - 1], kPathHosts[hop - 1]), qPrintable(lines[hop - 1]));
    }
  }

 public:
  StrayIcmpNetnsTest() {
    QObject::connect(&ticker_, &QTimer::timeout, [this] { ++ticks_; });
    ticker_.start(10);
  }

 private slots:
  void cleanup() {
    host_.reset();
    netnsShellTest::cleanup();
  }

  // The answering host stays green and the silent one red, probe after probe.
  void pingKeepsItsResults() {
    const int before = ticks_;
    run(s->buttons.ping, "192.0.2.1 192.0.2.202", kRouters);
    if (QTest::currentTestFailed()) return;
    const QList<textTable*> g = grids(*s);
    QCOMPARE(g.size(), 2);
    for (textTable* grid : g)
      QTRY_VERIFY_WITH_TIMEOUT(!grid->cellText(3).isEmpty(), kLongTimeoutMs);
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(g[0]->cellText(c), QStringLiteral("   !"));
      QCOMPARE(g[0]->cellColor(c), kGreen);
      QCOMPARE(g[1]->cellText(c), QStringLiteral("   ."));
      QCOMPARE(g[1]->cellColor(c), kRed);
    }
    expectStraysAndTicks(before);
  }

  void traceShowsThePathUnchanged() {
    const int before = ticks_;
    run(s->buttons.trace, "192.0.2.142", kRouters);
    if (QTest::currentTestFailed()) return;
    expectPath();
    expectStraysAndTicks(before);
  }

  // The trace, then the hops that answered pinged, every one green.
  void hopvaneTracesAndPingsTheRightHops() {
    const int before = ticks_;
    run(s->buttons.hopvane, "192.0.2.142", kForgedRouters);
    if (QTest::currentTestFailed()) return;
    expectPath();
    QTRY_COMPARE_WITH_TIMEOUT(grids(*s).size(), 3, kLongTimeoutMs);
    QStringList headers;
    for (QWidget* w : contentWidgets(*s))
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text().startsWith("Pinging "))
        headers << label->text().section(' ', 1, 1);
    QCOMPARE(headers, (QStringList{"192.0.2.130", "192.0.2.138", "192.0.2.142"}));
    for (textTable* grid : grids(*s)) {
      QTRY_VERIFY_WITH_TIMEOUT(!grid->cellText(1).isEmpty(), kLongTimeoutMs);
      QCOMPARE(grid->cellText(0), QStringLiteral("   !"));
      QCOMPARE(grid->cellText(1), QStringLiteral("   !"));
    }
    expectStraysAndTicks(before);
  }
};

QTEST_MAIN(StrayIcmpNetnsTest)
#include "stray_icmp_netns_test.moc"
