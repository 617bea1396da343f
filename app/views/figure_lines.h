// The statistics as the tooltips spell them: one place for the figures the
// ping and the trace tips share (clock times, percentages, round trips), so
// that both read alike.
#pragma once

#include <QString>
#include <QStringList>

#include "hopvane/stats/ping_stats.h"

namespace hopvane::shell {

// "14:02:31", in local time.
QString clockTime(WallTime at);
// "12.50 %".
QString percent(double p);
// "12.345 ms" for a round trip in nanoseconds.
QString milliseconds(double ns);
// "Round trip: last …   min …   avg …   max …".
QString roundTripLine(const RoundTripSummary& rt);

// The figures of a ping target as tooltip lines.
QStringList pingFigureLines(const PingFigures& figures);
// The latest outages of a ping target, oldest first, as tooltip lines
// under the figures: "  down 02:13:05 to 02:17:17, 4 min 12 s, 252 lost".
QStringList outageListLines(const std::vector<Outage>& latest);
// The figures of a hop as tooltip lines.
QStringList hopFigureLines(const HopFigures& figures);

}  // namespace hopvane::shell
