// Live multi-ping under load, as a user runs it: N targets probed about once
// a second each for a while. Runs inside the test network (bench/ping/compare.sh).
//
//   ping_load engine N SECONDS   the probe engine without the window:
//                                CPU, memory, threads, loss, round trips,
//                                results by fate, false losses (of answering
//                                targets) and the engine's counters
//   ping_load view N SECONDS     the real ∞ PING view (offscreen): the same,
//                                plus how long the window's event loop takes
//                                to run work posted to it while every grid updates
//   ping_load stopback N MS      STOP/BACK clicked MS milliseconds after
//                                ∞ PING (while the lookups run, while the
//                                view is built, or while probing): how long
//                                until the input view is back, and until the
//                                job's probing has ended
//   ping_load bare N SECONDS     the floor: one raw socket and one thread that
//                                send each answering target a probe a second
//                                and each silent one every 5 s, and drain the
//                                replies with recvmmsg; no matching, no deadlines
//
// Targets alternate between 198.18.0.1, 198.18.0.2, ... (answered by the
// test network's destination) and 198.19.0.1, ... (dropped there in silence).
// Prints one line of key=value figures.
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "core/shell_state.h"
#include "hopvane/probe/probe_engine.h"
#include "hopvane/system/fdlimit.h"
#include "hopvane/wire/icmp_codec.h"
#include "startup.h"
#include "views/ping_stats.h"
#include "views/ping_view.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// HOPVANE_BENCH_ALL_ANSWER=1: every target answers (a full uplink's run).
bool allAnswer = false;

// Every second target is silent: 198.18.0.0/16 answers, 198.19.0.0/16 is
// dropped at the destination, as hosts that are down.
bool IsSilent(int i) { return !allAnswer && i % 2 == 1; }

// The view on the platform the caller chose (xcb under Xvfb: the real
// window), else offscreen.
void ChoosePlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// In the real window the pointer rests over the window's middle, where the
// blocks come, as it often does after the click on the toolbar: each widget
// shown under it makes Qt look for the widget under the pointer.
void ShowWithPointerInside(QWidget* window) {
  window->show();
  // Offscreen has no pointer: moving its stand-in sends input of its own.
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    QCursor::setPos(window->mapToGlobal(window->rect().center()));
}

std::string Target(int i) {
  const int j = i / 2;
  return std::string(IsSilent(i) ? "198.19." : "198.18.") + std::to_string(j / 254) + "." +
         std::to_string(j % 254 + 1);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// From /proc/self/status: one read, however many threads run (listing
// /proc/self/task would cost the process a lookup per thread).
int Threads() {
  int count = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Threads: %d", &count) == 1) break;
    }
    std::fclose(status);
  }
  return count;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  return values[index];
}

// A packet counter of an nftables table, or -1 when there is none.
long NftCounter(const std::string& prefix, const char* table, const char* name) {
  const std::string command =
      prefix + "nft list counter inet " + table + " " + name + " 2>/dev/null";
  long packets = -1;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
      if (const char* at = std::strstr(line, "packets ")) packets = std::atol(at + 8);
    }
    pclose(out);
  }
  return packets;
}

// A counter of the destination's table hopvane_bench (set up by compare.sh).
long DstCounter(const char* name) {
  const char* ns = std::getenv("HOPVANE_NS_DST");
  if (ns == nullptr || *ns == '\0') return -1;
  return NftCounter(std::string("ip netns exec ") + ns + " ", "hopvane_bench", name);
}

// A counter of this namespace's table hopvane_bench_out (local_trouble.sh):
// what left the prober, counted before any queue on the way out.
long OwnCounter(const char* name) { return NftCounter("", "hopvane_bench_out", name); }

// The engine alone: one group of every target, as the view starts it, its
// events tallied instead of painted.
int RunEngine(int targets, int seconds) {
  std::vector<hopvane::IpAddress> addresses;
  for (int i = 0; i < targets; ++i) addresses.push_back(*hopvane::IpAddress::FromText(Target(i)));
  std::mutex mutex;
  std::vector<double> rttMs;
  std::vector<int> probesOf(static_cast<std::size_t>(targets), 0);
  long replies = 0, lost = 0, wipes = 0, repliesTotal = 0;
  // Results by fate, and the losses of answering targets: the destination
  // answers every probe of theirs, so each such loss is a false one.
  std::array<long, 4> byFate{};
  long answeringLost = 0, answeringMaybeDropped = 0;
  bool counting = true;
  const long dstRepliesBefore = DstCounter("replies");
  std::stop_source stop;
  const double cpuBefore = CpuSeconds();
  const bool started = hopvane::StartPingGroup(
      addresses, stop.get_token(), [&](std::span<const hopvane::probe::PingEvent> events) {
        std::lock_guard lock(mutex);
        for (const auto& event : events)
          if (event.kind == hopvane::probe::PingEvent::Kind::kResult && event.roundTrip > 0)
            ++repliesTotal;
        if (!counting) return;
        for (const auto& event : events) {
          if (event.kind == hopvane::probe::PingEvent::Kind::kWipe) {
            ++wipes;
            continue;
          }
          ++probesOf[event.target];
          ++byFate[static_cast<std::size_t>(event.fate)];
          if (!IsSilent(static_cast<int>(event.target))) {
            answeringLost += event.fate == hopvane::probe::Fate::kLost;
            answeringMaybeDropped += event.fate == hopvane::probe::Fate::kMaybeDropped;
          }
          if (event.roundTrip > 0) {
            ++replies;
            rttMs.push_back(event.roundTrip / 1e6);
          } else {
            ++lost;
          }
        }
      });
  if (!started) {
    std::fprintf(stderr, "ping_load: the probe engine did not start\n");
    return 1;
  }
  int peakThreads = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    peakThreads = std::max(peakThreads, Threads());
    std::this_thread::sleep_for(200ms);
  }
  const double cpu = CpuSeconds() - cpuBefore;
  {
    std::lock_guard lock(mutex);
    counting = false;
  }
  const hopvane::PingEngineCounters counters = hopvane::ReadPingEngineCounters();
  const auto stopped = Clock::now();
  stop.request_stop();
  while (hopvane::LivePingTargets() > 0) std::this_thread::sleep_for(1ms);
  const double endMs = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
  // Whatever reaches the destination from now on was sent after the end.
  const long requestsAtEnd = DstCounter("requests");
  std::this_thread::sleep_for(1500ms);
  const long requestsLater = DstCounter("requests");
  const long dstReplies = DstCounter("replies") - dstRepliesBefore;

  std::lock_guard lock(mutex);
  // Probes per target over the run: answering targets (even) and silent ones (odd).
  std::vector<int> answering, silent;
  for (int i = 0; i < targets; ++i)
    (IsSilent(i) ? silent : answering).push_back(probesOf[static_cast<std::size_t>(i)]);
  std::sort(answering.begin(), answering.end());
  std::sort(silent.begin(), silent.end());
  auto spread = [](const std::vector<int>& v) {
    char text[64];
    if (v.empty()) return std::string("-");
    std::snprintf(text, sizeof text, "%d/%d/%d", v.front(), v[v.size() / 2], v.back());
    return std::string(text);
  };
  const long probes = replies + lost;
  std::printf(
      "mode=engine targets=%d seconds=%d probes=%ld replies=%ld lost=%ld wipes=%ld cpu_s=%.2f "
      "cpu_us_per_probe=%.1f peak_rss_mib=%.1f peak_threads=%d rtt_median_ms=%.3f "
      "rtt_p99_ms=%.3f probes_per_answering_target_min/med/max=%s "
      "probes_per_silent_target_min/med/max=%s stop_to_end_ms=%.1f replies_shown_total=%ld "
      "dst_replies_sent=%ld requests_after_end=%ld fate_reply=%ld fate_lost=%ld "
      "fate_not_sent=%ld fate_maybe_dropped=%ld answering_lost=%ld "
      "answering_maybe_dropped=%ld kernel_drops=%llu failed_sends=%llu last_send_error=%d "
      "receive_queue_bytes=%d reply_filter_on=%d reply_filter_engagements=%llu\n",
      targets, seconds, probes, replies, lost, wipes, cpu, probes ? cpu * 1e6 / probes : 0.0,
      PeakRssKiB() / 1024.0, peakThreads, Percentile(rttMs, 0.5), Percentile(rttMs, 0.99),
      spread(answering).c_str(), spread(silent).c_str(), endMs, repliesTotal,
      dstRepliesBefore < 0 ? -1 : dstReplies,
      requestsAtEnd < 0 ? -1 : requestsLater - requestsAtEnd, byFate[0], byFate[1], byFate[2],
      byFate[3], answeringLost, answeringMaybeDropped,
      static_cast<unsigned long long>(counters.kernelDrops),
      static_cast<unsigned long long>(counters.failedSends), counters.lastSendError,
      counters.receiveQueueBytes, counters.replyFilterOn ? 1 : 0,
      static_cast<unsigned long long>(counters.replyFilterEngagements));
  return 0;
}

// The floor the engine is measured against: what any prober must do at
// least, on the same targets and at the same rates as the view's schedule.
int RunBare(int targets, int seconds) {
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_ICMP);
  if (fd < 0) {
    std::perror("ping_load bare: socket");
    return 1;
  }
  icmp_filter filter{~(1U << ICMP_ECHOREPLY)};
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  const int queue = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue);
  std::vector<sockaddr_in> to(static_cast<std::size_t>(targets));
  for (int i = 0; i < targets; ++i) {
    to[i].sin_family = AF_INET;
    inet_pton(AF_INET, Target(i).c_str(), &to[i].sin_addr);
  }
  constexpr int kSlots = 1000;  // one a millisecond: targets spread over the second
  constexpr int kBatch = 64;
  std::vector<std::array<std::byte, 1500>> buffers(kBatch);
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> messages(kBatch);
  for (int k = 0; k < kBatch; ++k) {
    iov[k] = {buffers[k].data(), buffers[k].size()};
    messages[k].msg_hdr.msg_iov = &iov[k];
    messages[k].msg_hdr.msg_iovlen = 1;
  }
  long probes = 0, replies = 0;
  std::uint16_t sequence = 0;
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  for (long tick = 0;; ++tick) {
    const auto due = start + std::chrono::milliseconds(tick);
    if (due >= end) break;
    // Drain until the next slot is due.
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
      if (left <= 0) break;
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      for (;;) {
        const int got = recvmmsg(fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0) break;
        replies += got;
      }
    }
    const int slot = static_cast<int>(tick % kSlots);
    const long second = tick / kSlots;
    for (int i = slot; i < targets; i += kSlots) {
      if (IsSilent(i) && second % 5 != 0) continue;
      const auto request = hopvane::icmp::BuildEchoRequest(
          hopvane::IpFamily::kV4, 0x4856, ++sequence, std::as_bytes(std::span("Hopvane", 7)));
      if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to[i]),
                 sizeof to[i]) > 0)
        ++probes;
    }
  }
  const double cpu = CpuSeconds() - cpuBefore;
  close(fd);
  std::printf(
      "mode=bare targets=%d seconds=%d probes=%ld replies=%ld cpu_s=%.2f cpu_us_per_probe=%.1f\n",
      targets, seconds, probes, replies, cpu, probes ? cpu * 1e6 / probes : 0.0);
  return 0;
}

// What the view's statistics counted, over all its targets.
struct ViewTally {
  long replies = 0;
  // Probes of answering targets without a reply: the destination answers
  // every one, so none is the network's. Counted as network loss (false
  // losses), as not sent here, and as uncertain (replies dropped here).
  long answeringWithoutReply = 0;
  long falseLosses = 0;
  long notSent = 0;
  long uncertain = 0;
  std::string answeringProbes;  // min/median/max probes per answering target
};

ViewTally Tally(hopvane::shell::shellState& s) {
  ViewTally tally;
  const auto* stats = qobject_cast<const hopvane::shell::pingStats*>(s.viewData.data());
  if (stats == nullptr) return tally;
  std::vector<long> probes;
  int i = 0;
  for (const hopvane::shell::pingTarget& t : stats->targets()) {
    const hopvane::PingFigures f = t.stats.Summary();
    tally.replies += f.replies;
    tally.notSent += f.notSent;
    tally.uncertain += f.uncertain;
    if (!IsSilent(i++)) {
      tally.answeringWithoutReply += f.sent - f.replies;
      tally.falseLosses += f.lost;
      probes.push_back(f.sent);
    }
  }
  std::sort(probes.begin(), probes.end());
  if (!probes.empty())
    tally.answeringProbes = std::to_string(probes.front()) + "/" +
                            std::to_string(probes[probes.size() / 2]) + "/" +
                            std::to_string(probes.back());
  return tally;
}

// The window side: the real handler and view; a helper thread posts a
// time-stamped call every 10 ms and the GUI thread records how late it ran.
int RunView(int targets, int seconds, int argc, char** argv) {
  ChoosePlatform();
  QApplication app(argc, argv);
  auto shell = hopvane::shell::buildShell(app);
  hopvane::shell::shellState& s = *shell;
  ShowWithPointerInside(s.window);

  std::vector<double> latencyMs;
  std::atomic<bool> measuring{false}, done{false};
  std::thread prober;
  double cpuBefore = 0;
  double handlerMs = 0;
  int peakThreads = 0;

  QTimer::singleShot(0, [&] {
    QStringList lines;
    for (int i = 0; i < targets; ++i) lines << QString::fromStdString(Target(i));
    s.inputEntry->setPlainText(lines.join('\n'));
    const auto tapped = Clock::now();
    hopvane::shell::pingHandler(s);  // returns once the view is built and the probes run
    handlerMs = std::chrono::duration<double, std::milli>(Clock::now() - tapped).count();
    cpuBefore = CpuSeconds();
    measuring = true;
    prober = std::thread([&] {
      while (!done.load()) {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(
            qApp,
            [&latencyMs, posted] {
              latencyMs.push_back(
                  std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(10ms);
      }
    });
    QTimer::singleShot(seconds * 1000, [&] {
      done = true;
      prober.join();
      QCoreApplication::processEvents();
      const double cpu = CpuSeconds() - cpuBefore;
      const ViewTally tally = Tally(s);
      const long dstReplies = DstCounter("replies");
      const hopvane::PingEngineCounters counters = hopvane::ReadPingEngineCounters();
      // STOP/BACK as the user meets it: the handler and the deletions it
      // leaves to the event loop, until the input view can be drawn.
      const auto stopTapped = Clock::now();
      hopvane::shell::stopBackHandler(s);
      const auto handled = Clock::now();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const auto deleted = Clock::now();
      QCoreApplication::processEvents();
      const double stopMs =
          std::chrono::duration<double, std::milli>(Clock::now() - stopTapped).count();
      std::fprintf(stderr,
                   "stop: handler %.1f ms, deferred deletes %.1f ms, one loop turn %.1f ms\n",
                   std::chrono::duration<double, std::milli>(handled - stopTapped).count(),
                   std::chrono::duration<double, std::milli>(deleted - handled).count(),
                   std::chrono::duration<double, std::milli>(Clock::now() - deleted).count());
      // The second half alone: the view is built, every grid updates.
      const std::vector<double> settled(
          latencyMs.begin() + static_cast<std::ptrdiff_t>(latencyMs.size() / 2), latencyMs.end());
      std::printf(
          "mode=view targets=%d seconds=%d cpu_s=%.2f peak_rss_mib=%.1f peak_threads=%d "
          "loop_samples=%zu loop_p50_ms=%.3f loop_p99_ms=%.3f loop_max_ms=%.3f "
          "second_half_loop_p50_ms=%.3f second_half_loop_p99_ms=%.3f second_half_loop_max_ms=%.3f "
          "handler_ms=%.0f stop_back_ms=%.1f replies_shown=%ld dst_replies_sent=%ld "
          "answering_without_reply=%ld false_losses=%ld not_sent=%ld uncertain=%ld "
          "probes_per_answering_target_min/med/max=%s kernel_drops=%llu reply_filter_on=%d "
          "reply_filter_engagements=%llu\n",
          targets, seconds, cpu, PeakRssKiB() / 1024.0, peakThreads, latencyMs.size(),
          Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0),
          Percentile(settled, 0.5), Percentile(settled, 0.99), Percentile(settled, 1.0), handlerMs,
          stopMs, tally.replies, dstReplies, tally.answeringWithoutReply, tally.falseLosses,
          tally.notSent, tally.uncertain, tally.answeringProbes.c_str(),
          static_cast<unsigned long long>(counters.kernelDrops), counters.replyFilterOn ? 1 : 0,
          static_cast<unsigned long long>(counters.replyFilterEngagements));
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
  QTimer threadSampler;
  QObject::connect(&threadSampler, &QTimer::timeout, [&] {
    if (measuring) peakThreads = std::max(peakThreads, Threads());
  });
  threadSampler.start(500);
  const int code = QApplication::exec();
  std::fflush(nullptr);
  std::_Exit(code);  // the ping tasks are abandoned, as at the program's own exit
}

// A real click on STOP/BACK `delayMs` after ∞ PING was tapped, posted as
// the window system would post it: it waits for the event loop like any
// click (during the handler's lookups it meets the handler's wait). Timed
// from the click until the main toolbar is back, and until the engine holds
// no target of the job.
int RunStopBack(int targets, int delayMs, int argc, char** argv) {
  ChoosePlatform();
  QApplication app(argc, argv);
  auto shell = hopvane::shell::buildShell(app);
  hopvane::shell::shellState& s = *shell;
  ShowWithPointerInside(s.window);

  Clock::time_point clicked{};
  std::atomic<bool> posted{false};
  // The GUI thread's own CPU time from the click on: what STOP/BACK costs,
  // apart from the time it waits for a core.
  clockid_t guiClock{};
  pthread_getcpuclockid(pthread_self(), &guiClock);
  auto readGuiCpuMs = [guiClock] {
    timespec t{};
    clock_gettime(guiClock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  std::atomic<double> guiCpuAtClickMs{0};
  // Where STOP/BACK sits in the window (x << 16 | y), once it shows.
  std::atomic<long> stopAt{-1};
  std::thread clicker;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (QPushButton* stop = s.buttons.stopBack; stop->isVisible() && stopAt.load() < 0) {
      const QPoint center = stop->mapTo(s.window, stop->rect().center());
      stopAt = (long{center.x()} << 16) | center.y();
    }
    if (!posted.load() || !s.buttons.ping->isVisible()) return;
    QCoreApplication::processEvents();  // the turn that paints it
    const double backMs = std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
    const double guiCpuUsedMs = readGuiCpuMs() - guiCpuAtClickMs.load();
    watcher.stop();
    double endMs = -1;
    for (;;) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
      if (hopvane::LivePingTargets() == 0) {
        endMs = ms;
        break;
      }
      if (ms > 10'000) break;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
    // Whatever leaves from now on was sent after the end. Counted as it
    // leaves the prober: a request queued behind a slow uplink before the
    // end still reaches the destination later.
    const long requestsAtEnd = OwnCounter("requests");
    std::this_thread::sleep_for(1500ms);
    const long requestsLater = OwnCounter("requests");
    std::printf(
        "mode=stopback targets=%d click_after_ms=%d input_view_back_ms=%.1f gui_cpu_ms=%.1f "
        "probing_ended_ms=%.1f requests_after_end=%ld failed_sends=%llu last_send_error=%d\n",
        targets, delayMs, backMs, guiCpuUsedMs, endMs,
        requestsAtEnd < 0 ? -1 : requestsLater - requestsAtEnd,
        static_cast<unsigned long long>(hopvane::ReadPingEngineCounters().failedSends),
        hopvane::ReadPingEngineCounters().lastSendError);
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  watcher.start(1);

  QTimer::singleShot(0, [&] {
    QStringList lines;
    for (int i = 0; i < targets; ++i) lines << QString::fromStdString(Target(i));
    s.inputEntry->setPlainText(lines.join('\n'));
    QWindow* window = s.window->windowHandle();
    clicker = std::thread([&, window] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      while (stopAt.load() < 0) std::this_thread::sleep_for(1ms);
      const QPointF at(stopAt.load() >> 16, stopAt.load() & 0xffff);
      clicked = Clock::now();
      guiCpuAtClickMs = readGuiCpuMs();
      // As the platform hands a click over: queued for the GUI thread,
      // behind whatever runs there.
      using Delivery = QWindowSystemInterface::AsynchronousDelivery;
      QWindowSystemInterface::handleMouseEvent<Delivery>(window, at, window->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton,
                                                         QEvent::MouseButtonPress);
      QWindowSystemInterface::handleMouseEvent<Delivery>(window, at, window->mapToGlobal(at),
                                                         Qt::NoButton, Qt::LeftButton,
                                                         QEvent::MouseButtonRelease);
      posted = true;
    });
    hopvane::shell::pingHandler(s);
  });
  const int code = QApplication::exec();
  clicker.join();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::getenv("HOPVANE_TESTNET") == nullptr) {
    std::fprintf(stderr,
                 "usage: ping_load engine|view|bare TARGETS SECONDS, ping_load stopback TARGETS MS "
                 "(inside tests/netns/testnet.sh)\n");
    return 2;
  }
  hopvane::RaiseOpenFileLimit();
  allAnswer = std::getenv("HOPVANE_BENCH_ALL_ANSWER") != nullptr;
  const int targets = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  if (std::strcmp(argv[1], "engine") == 0) return RunEngine(targets, seconds);
  if (std::strcmp(argv[1], "bare") == 0) return RunBare(targets, seconds);
  if (std::strcmp(argv[1], "stopback") == 0) return RunStopBack(targets, seconds, argc, argv);
  return RunView(targets, seconds, argc, argv);
}
