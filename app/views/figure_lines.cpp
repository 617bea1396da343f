/*
 * Spells ping and hop statistics as lines of text. pingFigureLines() and hopFigureLines() build
 * their lists from top to bottom out of the small formatters here, so a clock time, a percentage
 * or a round trip reads alike in both. A value that is absent becomes a dash, a fixed phrase or no
 * line at all, depending on the figure, and is not shown as zero. The functions keep no state;
 * their results depend on the figures passed in and, for clock times, on the local time zone.
 */
#include "views/figure_lines.h"

#include "hopvane/stats/alert_batch.h"

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace hopvane::shell {

namespace {

// Cuts off rather than rounds, and drops the seconds from an hour on: 59.9 s reads "59 s", 125 s
// "2 min 5 s", 3,725 s "1 h 2 min".
QString duration(std::chrono::nanoseconds d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
  return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

// The dash keeps "nothing to measure" apart from a measured "0.00 %". The value is already in
// percent, not a share of 1.
QString percentOrDash(const std::optional<double>& p) {
  return p ? percent(*p) : QStringLiteral("-");
}

// The probes this computer decided, apart from the network's loss; empty
// when there were none.
QString localLine(const PingFigures& f) {
  QStringList parts;
  if (f.notSent > 0) {
    QString part = QStringLiteral("Not sent here: %1").arg(f.notSent);
    // An error number of 0 means there is no cause to name, so the brackets are left out.
    // strerror() gives bytes in the local encoding, hence fromLocal8Bit.
    if (f.lastSendError != 0)
      part += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(f.lastSendError)));
    parts << part;
  }
  if (f.uncertain > 0)
    parts << QStringLiteral("Uncertain: %1 (replies dropped by this computer)").arg(f.uncertain);
  return parts.join(QStringLiteral("   "));
}

QString lossRun(const LossRun& run) {
  return QStringLiteral("%1 probe%2 over %3, from %4")
      .arg(run.lost)
      .arg(run.lost == 1 ? "" : "s")
      .arg(duration(run.Duration()))
      .arg(clockTime(run.from));
}

// "Outages: 3, 5 min 2 s in all, longest 4 min 12 s from 02:13:05; down now
// since 03:01:44"; empty when the target was never down.
QString outageLine(const OutageSummary& o) {
  // The empty string tells pingFigureLines() to leave the line out.
  if (o.count == 0) return {};
  QString line = QStringLiteral("Outages: %1, %2 in all")
                     .arg(o.count)
                     .arg(QString::fromStdString(OutageLengthText(o.total)));
  // The longest outage and the current one are separate optionals, so either part may be missing
  // and the sentence still reads whole.
  if (o.longest)
    line += QStringLiteral(", longest %1 from %2")
                .arg(QString::fromStdString(OutageLengthText(o.longest->Duration())),
                     clockTime(o.longest->from));
  if (o.current) line += QStringLiteral("; down now since %1").arg(clockTime(o.current->from));
  return line;
}

// "192.0.2.1", "192.0.2.1 and 192.0.2.2", "192.0.2.1, 192.0.2.2 and 192.0.2.3".
QString addressList(const std::vector<std::string>& addresses) {
  QString text;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // The separator goes in front of an address, so " and " belongs before the last one and ", "
    // before those between; the first gets none.
    if (i > 0) text += i + 1 == addresses.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
    text += QString::fromStdString(addresses[i]);
  }
  return text;
}

}  // namespace

// The text carries no date: a time from yesterday looks the same as one from today.
QString clockTime(WallTime at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("HH:mm:ss"));
}

QString percent(double p) { return QString::number(p, 'f', 2) + QStringLiteral(" %"); }

// Takes nanoseconds and keeps three decimals, that is whole microseconds: 12,345,678 ns reads
// "12.346 ms".
QString milliseconds(double ns) {
  return QString::number(ns / 1e6, 'f', 3) + QStringLiteral(" ms");
}

QString roundTripLine(const RoundTripSummary& rt) {
  // The mean is passed as it is, while last, min and max are cast to the double that
  // milliseconds() takes.
  return QStringLiteral("Round trip: last %1   min %2   avg %3   max %4")
      .arg(milliseconds(static_cast<double>(rt.last)), milliseconds(static_cast<double>(rt.min)),
           milliseconds(rt.mean), milliseconds(static_cast<double>(rt.max)));
}

QStringList pingFigureLines(const PingFigures& f) {
  QStringList lines;
  // With nothing sent, this one line replaces the whole list, the rows of zeros and dashes
  // included.
  if (f.sent == 0) return {QStringLiteral("No result yet (since %1)").arg(clockTime(f.start))};
  lines << QStringLiteral("Sent %1   Received %2   Lost %3 (%4)")
               .arg(f.sent)
               .arg(f.replies)
               .arg(f.lost)
               .arg(percentOrDash(f.lossPercent));
  if (const QString local = localLine(f); !local.isEmpty()) lines << local;
  lines << QStringLiteral("Last %1 probes: %2 lost (%3)")
               .arg(f.recentSent)
               .arg(f.recentLost)
               .arg(percentOrDash(f.recentLossPercent));
  if (const auto& rt = f.roundTrip) {
    lines << roundTripLine(*rt);
    lines << QStringLiteral("Standard deviation %1 (population, over all replies)")
                 .arg(milliseconds(rt->stdev));
    // Jitter is optional within the round trip: it compares successive replies, and a single reply
    // has nothing to be compared with.
    lines << QStringLiteral("Jitter %1 (mean difference between successive replies)")
                 .arg(rt->jitter ? milliseconds(*rt->jitter) : QStringLiteral("-"));
  } else {
    lines << QStringLiteral("Round trip: no reply yet");
  }
  // This line appears in either case, so that "no" is stated outright; the longest loss and the
  // outages below appear only when there are any.
  lines << (f.currentLoss ? QStringLiteral("Losing now: ") + lossRun(*f.currentLoss)
                          : QStringLiteral("Losing now: no"));
  if (f.longestLoss) lines << QStringLiteral("Longest loss: ") + lossRun(*f.longestLoss);
  if (const QString outages = outageLine(f.outages); !outages.isEmpty()) lines << outages;
  lines << QStringLiteral("Last reply %1   Last loss %2   Since %3")
               .arg(f.lastReply ? clockTime(*f.lastReply) : QStringLiteral("-"),
                    f.lastLoss ? clockTime(*f.lastLoss) : QStringLiteral("-"), clockTime(f.start));
  return lines;
}

QStringList hopFigureLines(const HopFigures& f) {
  QStringList lines;
  lines << QStringLiteral("Runs %1   Probes %2   Answers %3   Loss %4")
               .arg(f.runs)
               .arg(f.probes)
               .arg(f.answers)
               .arg(f.lossPercent ? percent(*f.lossPercent) : QStringLiteral("-"));
  // The whole summary is one optional: without an answer a single line stands in for both the
  // round trip and the deviation.
  if (const auto& rt = f.roundTrip) {
    lines << roundTripLine(*rt);
    lines << QStringLiteral("Standard deviation %1 (population, over all answers)")
                 .arg(milliseconds(rt->stdev));
  } else {
    lines << QStringLiteral("Round trip: no answer yet");
  }
  QStringList seen;
  for (const AddressCount& a : f.addresses)
    seen << QStringLiteral("%1 (%2 run%3)")
                .arg(QString::fromStdString(a.address))
                .arg(a.runs)
                .arg(a.runs == 1 ? "" : "s");
  // Runs counted outside the listed addresses are added as one last entry, so they count as seen
  // even when the list itself is empty.
  if (f.otherRuns > 0) seen << QStringLiteral("others (%1 runs)").arg(f.otherRuns);
  lines << (seen.isEmpty() ? QStringLiteral("Addresses: none answered")
                           : QStringLiteral("Addresses: ") + seen.join(QStringLiteral(", ")));
  // Three cases: a recorded change names the old and the new route; without one, several addresses
  // in the route are told as load sharing; one address or none is plainly unchanged.
  if (f.lastRouteChange) {
    lines << QStringLiteral("Route changed at %1 from %2 to %3; %4 change%5 in all")
                 .arg(clockTime(*f.lastRouteChange), addressList(f.previousRoute),
                      addressList(f.route))
                 .arg(f.routeChanges)
                 .arg(f.routeChanges == 1 ? "" : "s");
  } else if (f.route.size() > 1) {
    lines << QStringLiteral("Route unchanged, its load shared by %1").arg(addressList(f.route));
  } else {
    lines << QStringLiteral("Route unchanged");
  }
  return lines;
}

// Keeps the order it is given and yields no lines for an empty list. An outage still going on
// shows "now" in place of its end time.
QStringList outageListLines(const std::vector<Outage>& latest) {
  QStringList lines;
  for (const Outage& o : latest) {
    lines << QStringLiteral("  down %1 to %2, %3, %4 lost")
                 .arg(clockTime(o.from), o.ongoing ? QStringLiteral("now") : clockTime(o.to),
                      QString::fromStdString(OutageLengthText(o.Duration())))
                 .arg(o.lost);
  }
  return lines;
}

}  // namespace hopvane::shell
