// The "since start" strip of a statistics tip: the minutes a target or a hop
// keeps (up to a day), a column each, under the 15-minute graph.
//
// A column is one minute while the minutes fit in kMaxColumns; a longer run
// gives each column k whole minutes, k = ceil(minutes / kMaxColumns), and
// the columns start at clock minutes divisible by k (a 2-minute column at
// an even minute), so that an hour tick falls between two columns. A day of
// 1,440 minutes is 720 or 721 columns of 2 minutes. A short run gets wider
// columns, up to kMaxColumnWidth pixels.
//
// What is geometry and mapping lives here as plain functions of the
// minutes, apart from the painting, so that it can be checked without a
// screen.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hopvane/stats/minute_history.h"

class QPainter;

namespace hopvane::shell {

// 1, 2 or 5 times a power of ten, at least v: the top of a graph's scale.
double niceCeiling(double v);

// One column of the strip: its minutes added up.
struct stripColumn {
  WallTime from;  // the first minute it covers
  int replies = 0;
  int lost = 0;
  int local = 0;
  // The least and most round trip of its minutes, and the median of their
  // medians (the lower middle one of an even count, as a minute's median).
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> median;
  std::optional<std::int64_t> max;
  bool outage = false;
  bool routeChange = false;
  int probes() const { return replies + lost + local; }
  // The network's losses among the probes it decided; absent without any.
  std::optional<double> lossShare() const;
  // The probes this computer decided, among all; absent without probes.
  std::optional<double> localShare() const;
};

// A wall-clock hour inside the strip.
struct stripTick {
  double x = 0;   // px from the strip's left edge
  QString label;  // "03:00"; empty for a tick without a label
  friend bool operator==(const stripTick&, const stripTick&) = default;
};

// Columns from `first` to `last` (both included).
struct stripSpan {
  int first = 0;
  int last = 0;
  friend bool operator==(const stripSpan&, const stripSpan&) = default;
};

class dayStrip {
 public:
  static constexpr int kMaxColumns = 720;
  static constexpr int kMaxColumnWidth = 6;  // px
  // Fewer minutes than this make no strip: the 15-minute graph shows them.
  static constexpr std::size_t kMinMinutes = 3;

  // The strip of `minutes` (oldest first, every minute present, as
  // MinuteHistory::Buckets gives them); `truncated` when the run is longer
  // than the minutes kept. Absent for fewer than kMinMinutes.
  static std::optional<dayStrip> of(std::span<const MinuteBucket> minutes, bool truncated);

  int minutesPerColumn() const { return perColumn_; }
  int columnWidth() const { return columnWidth_; }
  int width() const { return static_cast<int>(columns_.size()) * columnWidth_; }
  const std::vector<stripColumn>& columns() const { return columns_; }
  // The column that holds the minute of `at`; outside 0 .. columns - 1 when
  // the strip does not.
  int columnOf(WallTime at) const;
  // Where `at` lies, in px from the strip's left edge.
  double xOf(WallTime at) const;
  // The local clock's whole hours within the strip; labels every n hours,
  // n the least of 1, 2, 3, 4, 6, 12 that leaves labelWidth px per label.
  std::vector<stripTick> hourTicks(int labelWidth) const;
  // Runs of columns during which the target was down.
  std::vector<stripSpan> outageSpans() const;
  // "Since the start at 21:04, a column a minute", or, when the run is
  // longer than the minutes kept, "Since 23:14, the last 24 h, a column
  // every 2 minutes".
  QString heading() const;

 private:
  std::vector<stripColumn> columns_;
  std::int64_t base_ = 0;  // the first column's minute, since the epoch
  int perColumn_ = 1;
  int columnWidth_ = 1;
  WallTime first_;  // the first minute kept
  WallTime last_;   // the open minute
  bool truncated_ = false;
};

// How the strip is drawn: with the round-trip band (ping targets) or with
// the loss lane alone (trace hops).
enum class stripKind { kRoundTrips, kLossOnly };

// The colours of the strip, from the tip's palette.
struct stripInk {
  QColor ink;         // text, axes, the median mark
  QColor background;  // the tip's
  QColor band;        // min to max round trip: the ink half way to the background
  QColor loss;        // network loss and outages
  QColor local;       // probes this computer decided
  static stripInk of(const QColor& ink, const QColor& background);
};

// The height the strip takes, heading and hour labels included.
int stripHeight(const QFontMetrics& fm, stripKind kind);
// The width it takes: the strip and the scale's labels at its left.
int stripOuterWidth(const QFontMetrics& fm, const dayStrip& strip);

// Where the parts of a strip painted in `area` lie (for the painting, and
// for tests that look at the pixels).
struct stripRects {
  QRect columns;  // the columns' whole height, from the outage lane to the loss lane
  QRect outages;  // the lane of the red outage spans
  QRect band;     // the round-trip band; empty for kLossOnly
  QRect loss;     // the loss lane
};
stripRects stripLayout(const QFontMetrics& fm, QRect area, const dayStrip& strip, stripKind kind);

void paintDayStrip(QPainter& painter, QRect area, const dayStrip& strip, stripKind kind,
                   const stripInk& colors);

}  // namespace hopvane::shell
