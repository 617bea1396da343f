/*
 * Adds a run of minute buckets up into columns and paints them as a strip. dayStrip::of() first
 * fixes the scale (minutes per column, the first column's minute, the column's pixel width) and
 * then sums the buckets; ticks, spans and heading are derived from that result without changing
 * it. paintDayStrip() takes its rectangles from stripLayout(), whose vertical steps must add up to
 * the height stripHeight() reserves. Painting runs from back to front, so the order of the drawing
 * steps decides what stays visible.
 */
#include "views/day_strip.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace hopvane::shell {

namespace {

using std::chrono::minutes;

constexpr int kGap = 3;
constexpr int kOutageLane = 4;
constexpr int kBandHeight = 44;
constexpr int kLossLane = 12;
constexpr int kLossOnlyLane = 24;
constexpr int kTick = 3;
constexpr int kMinMark = 2;  // px: a minute with one loss in sixty still shows

// Floor rather than a cast, so that a time before the epoch also falls in the minute that contains
// it.
std::int64_t minuteOf(WallTime at) {
  return std::chrono::floor<minutes>(at.time_since_epoch()).count();
}

// Division rounded towards minus infinity, where C++ rounds towards zero: floorDiv(-3, 2) is -2,
// not -1. Without it the minute just before the strip's base would land in column 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

QDateTime localTime(WallTime at) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

// Mixes channel by channel and drops alpha. With shareOfA 0.4, black over white gives 0.6 in each
// channel, a grey of 153.
QColor blend(const QColor& a, const QColor& b, double shareOfA) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * shareOfA + b.redF() * (1 - shareOfA)),
                          static_cast<float>(a.greenF() * shareOfA + b.greenF() * (1 - shareOfA)),
                          static_cast<float>(a.blueF() * shareOfA + b.blueF() * (1 - shareOfA)));
}

// Room for the wider of two sample labels. stripLayout() and stripOuterWidth() both take it from
// here, so the width asked for and the width used agree.
int labelColumn(const QFontMetrics& fm) {
  return std::max(fm.horizontalAdvance(QStringLiteral("1000 ms")),
                  fm.horizontalAdvance(QStringLiteral("loss"))) +
         kGap;
}

// The median of the minutes' medians: the lower middle one, as a minute's.
std::optional<std::int64_t> medianOf(std::vector<std::int64_t>& medians) {
  if (medians.empty()) return std::nullopt;
  // For four values the index is (4 - 1) / 2 = 1, the second smallest. nth_element reorders the
  // caller's vector, which does no harm as closeColumn() clears it next.
  const auto middle = medians.begin() + static_cast<std::ptrdiff_t>((medians.size() - 1) / 2);
  std::nth_element(medians.begin(), middle, medians.end());
  return *middle;
}

}  // namespace

// Tries the steps upwards from the power of ten at or below v: 37 has power 10 and passes 10 and
// 20 to give 50; 0.3 gives 0.5. Zero or less gives 1, so the result can serve as a divisor.
double niceCeiling(double v) {
  if (v <= 0) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  for (const double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= v) return step * power;
  // For a v that floating-point rounding leaves just above the last step.
  return 10 * power;
}

// Probes decided by this computer stay out of the divisor: 50 replies, 10 lost and 40 local make
// 10 / 60, not 10 / 100.
std::optional<double> stripColumn::lossShare() const {
  if (replies + lost == 0) return std::nullopt;
  return static_cast<double>(lost) / (replies + lost);
}

std::optional<double> stripColumn::localShare() const {
  if (probes() == 0) return std::nullopt;
  return static_cast<double>(local) / probes();
}

std::optional<dayStrip> dayStrip::of(std::span<const MinuteBucket> minutes, bool truncated) {
  if (minutes.size() < kMinMinutes) return std::nullopt;
  dayStrip s;
  s.first_ = minutes.front().start;
  s.last_ = minutes.back().start;
  s.truncated_ = truncated;
  const std::int64_t first = minuteOf(s.first_);
  const std::int64_t last = minuteOf(s.last_);
  // Both end minutes count. The division below rounds up: 720 minutes give (720 + 719) / 720 = 1
  // per column, 721 give 2.
  const std::int64_t count = last - first + 1;
  s.perColumn_ =
      static_cast<int>(std::max<std::int64_t>(1, (count + kMaxColumns - 1) / kMaxColumns));
  // Moves the start back to a multiple of perColumn_, which can add a column: 1,440 minutes from
  // minute 101 at 2 per column start at base 100 and end at minute 1540, so (1540 - 100) / 2 + 1 =
  // 721 columns.
  s.base_ = floorDiv(first, s.perColumn_) * s.perColumn_;
  const auto columns = static_cast<std::size_t>((last - s.base_) / s.perColumn_ + 1);
  s.columns_.resize(columns);
  for (std::size_t c = 0; c < columns; ++c)
    s.columns_[c].from =
        WallTime(std::chrono::minutes(s.base_ + static_cast<std::int64_t>(c) * s.perColumn_));
  // Whole pixels: 200 columns get 720 / 200 = 3 px, 100 get 7 cut to 6, and 721 get 0 raised to 1.
  s.columnWidth_ = std::clamp(kMaxColumns / static_cast<int>(columns), 1, kMaxColumnWidth);

  std::vector<std::int64_t> medians;
  // One vector serves the columns in turn, which is why the buckets must come oldest first:
  // returning to an earlier column would overwrite its median with one from the later minutes
  // alone.
  std::size_t open = 0;  // the column whose medians are gathered
  const auto closeColumn = [&] {
    s.columns_[open].median = medianOf(medians);
    medians.clear();
  };
  for (const MinuteBucket& b : minutes) {
    const std::int64_t c = (minuteOf(b.start) - s.base_) / s.perColumn_;
    if (c < 0 || c >= static_cast<std::int64_t>(columns)) continue;
    if (static_cast<std::size_t>(c) != open) {
      closeColumn();
      open = static_cast<std::size_t>(c);
    }
    stripColumn& col = s.columns_[open];
    col.replies += b.replies;
    col.lost += b.lost;
    col.local += b.local;
    // A minute without round trips leaves the column's extremes as they are, so a column with no
    // reply keeps them absent instead of showing 0.
    if (b.min) col.min = col.min ? std::min(*col.min, *b.min) : *b.min;
    if (b.max) col.max = col.max ? std::max(*col.max, *b.max) : *b.max;
    if (b.median) medians.push_back(*b.median);
    col.outage = col.outage || b.outage;
    col.routeChange = col.routeChange || b.routeChange;
  }
  // The loop closes a column on reaching the next one, so the last still has to be closed here.
  closeColumn();
  return s;
}

int dayStrip::columnOf(WallTime at) const {
  return static_cast<int>(floorDiv(minuteOf(at) - base_, perColumn_));
}

// Unlike columnOf() this keeps fractions of a column. At 2 minutes and 1 px per column, a time 61
// minutes after the base lies at 30.5 px.
double dayStrip::xOf(WallTime at) const {
  const double minutesIn =
      std::chrono::duration<double, std::ratio<60>>(at - WallTime(minutes(base_))).count();
  return minutesIn / perColumn_ * columnWidth_;
}

std::vector<stripTick> dayStrip::hourTicks(int labelWidth) const {
  std::vector<stripTick> ticks;
  const WallTime from{minutes(base_)};
  // The right edge of the last column; the loop includes it, so an hour that falls exactly there
  // still gets a tick.
  const WallTime to = from + minutes(static_cast<std::int64_t>(columns_.size()) * perColumn_);
  // At 2 minutes and 1 px per column an hour takes 30 px. With a labelWidth of 50, n = 1 is too
  // narrow and n = 2 gives 60, so even hours are labelled. If 12 hours are still too narrow, step
  // stays 24 and midnight alone gets a label.
  const double pxPerHour = 60.0 / perColumn_ * columnWidth_;
  int step = 24;
  for (const int n : {1, 2, 3, 4, 6, 12}) {
    if (n * pxPerHour >= labelWidth) {
      step = n;
      break;
    }
  }
  // The local clock's first whole hour at or after the strip's start; the
  // next ones an hour apart (a change of summer time moves the clock by a
  // whole hour in most places, and the label is read from the clock anyway).
  WallTime at = from + minutes((60 - localTime(from).time().minute()) % 60);
  for (; at <= to; at += std::chrono::hours(1)) {
    const QDateTime local = localTime(at);
    if (local.time().minute() != 0) continue;  // a zone that moved by half an hour
    stripTick tick{xOf(at), QString()};
    if (local.time().hour() % step == 0) tick.label = local.toString(QStringLiteral("HH:mm"));
    ticks.push_back(tick);
  }
  return ticks;
}

// Joins neighbouring outage columns: flags 0 1 1 0 1 give the spans {1, 2} and {4, 4}. Separate
// outages in touching columns thus appear as one span.
std::vector<stripSpan> dayStrip::outageSpans() const {
  std::vector<stripSpan> spans;
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
    if (!columns_[static_cast<std::size_t>(c)].outage) continue;
    if (!spans.empty() && spans.back().last == c - 1) {
      spans.back().last = c;
    } else {
      spans.push_back({c, c});
    }
  }
  return spans;
}

QString dayStrip::heading() const {
  const QString at = localTime(first_).toString(QStringLiteral("HH:mm"));
  QString text;
  if (truncated_) {
    // Plus one because the last minute counts too: 1,440 kept minutes lie 1,439 apart and must
    // read as 24 h.
    const auto kept = std::chrono::duration_cast<minutes>(last_ - first_).count() + 1;
    text = QStringLiteral("Since %1, the last %2 h").arg(at).arg(std::lround(kept / 60.0));
  } else {
    text = QStringLiteral("Since the start at %1").arg(at);
  }
  if (perColumn_ == 1) return text + QStringLiteral(", a column a minute");
  return text + QStringLiteral(", a column every %1 minutes").arg(perColumn_);
}

stripInk stripInk::of(const QColor& ink, const QColor& background) {
  stripInk s;
  s.ink = ink;
  s.background = background;
  s.band = blend(ink, background, 0.4);
  // Pure red reaches 5.3:1 on black and 4:1 on white, as the graph's crosses.
  s.loss = QColor(255, 0, 0);
  // Mid grey reads on both (5.3:1 on black, 3.9:1 on white) and is not the band.
  s.local = QColor(128, 128, 128);
  return s;
}

// Heading line, gap, lanes, tick marks, hour labels. The lanes come to 4 + 1 + 44 + 3 + 1 + 12 =
// 65 px with the band and 4 + 1 + 24 = 29 px without; a change here needs the same change in
// stripLayout().
int stripHeight(const QFontMetrics& fm, stripKind kind) {
  const int lanes =
      kOutageLane + 1 +
      (kind == stripKind::kRoundTrips ? kBandHeight + kGap + 1 + kLossLane : kLossOnlyLane);
  return fm.height() + kGap + lanes + kTick + fm.height();
}

int stripOuterWidth(const QFontMetrics& fm, const dayStrip& strip) {
  return std::max(labelColumn(fm) + strip.width(), fm.horizontalAdvance(strip.heading()));
}

// Walks y down from below the heading. For kLossOnly the band is left as a default, empty QRect
// and the taller loss lane moves up into its place.
stripRects stripLayout(const QFontMetrics& fm, QRect area, const dayStrip& strip, stripKind kind) {
  stripRects r;
  const int left = area.left() + labelColumn(fm);
  const int width = strip.width();
  int y = area.top() + fm.height() + kGap;
  r.outages = QRect(left, y, width, kOutageLane);
  y += kOutageLane + 1;
  if (kind == stripKind::kRoundTrips) {
    r.band = QRect(left, y, width, kBandHeight);
    y += kBandHeight + kGap + 1;
  }
  r.loss = QRect(left, y, width, kind == stripKind::kRoundTrips ? kLossLane : kLossOnlyLane);
  r.columns = r.outages.united(r.loss);
  return r;
}

void paintDayStrip(QPainter& painter, QRect area, const dayStrip& strip, stripKind kind,
                   const stripInk& colors) {
  const QFontMetrics fm(painter.font());
  const stripRects r = stripLayout(fm, area, strip, kind);
  const int cw = strip.columnWidth();
  const auto columnX = [&](int c) { return r.columns.left() + c * cw; };
  painter.save();
  // Columns may be a single pixel wide; smoothing would blur their edges into their neighbours.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(colors.ink);
  painter.drawText(area.left(), area.top() + fm.ascent(), strip.heading());

  // Scale labels at the left.
  const auto& columns = strip.columns();
  double top = 1;  // ms
  if (kind == stripKind::kRoundTrips) {
    // The highest maximum of the columns sets one scale for the whole band. Without a reply it
    // stays 0, and niceCeiling() turns that into 1 ms, so yOf() does not divide by zero.
    std::int64_t highest = 0;
    for (const stripColumn& c : columns)
      if (c.max) highest = std::max(highest, *c.max);
    top = niceCeiling(static_cast<double>(highest) / 1e6);
    painter.drawText(area.left(), r.band.top() + fm.ascent(), QStringLiteral("%1 ms").arg(top));
    painter.drawText(area.left(), r.band.bottom(), QStringLiteral("0"));
  }
  painter.drawText(area.left(), r.loss.center().y() + (fm.ascent() - fm.descent()) / 2,
                   QStringLiteral("loss"));

  // Hour ticks first, under everything else: a faint line through the columns, a mark and maybe a
  // label below.
  const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 8;
  QColor grid = colors.band;
  grid.setAlpha(110);
  for (const stripTick& tick : strip.hourTicks(labelWidth)) {
    const int x = r.columns.left() + static_cast<int>(std::lround(tick.x));
    painter.fillRect(QRect(x, r.columns.top(), 1, r.columns.height()), grid);
    painter.fillRect(QRect(x, r.loss.bottom() + 1, 1, kTick), colors.ink);
    if (tick.label.isEmpty()) continue;
    const int w = fm.horizontalAdvance(tick.label);
    const int lx = std::clamp(x - w / 2, r.columns.left(), r.columns.right() - w);
    painter.drawText(lx, r.loss.bottom() + 1 + kTick + fm.ascent(), tick.label);
  }

  // Outages: a red span in their lane and a wash behind the band.
  for (const stripSpan& span : strip.outageSpans()) {
    const int x = columnX(span.first);
    const int w = (span.last - span.first + 1) * cw;
    painter.fillRect(QRect(x, r.outages.top(), w, r.outages.height()), colors.loss);
    if (kind == stripKind::kRoundTrips) {
      QColor wash = colors.loss;
      wash.setAlpha(60);
      painter.fillRect(QRect(x, r.band.top(), w, r.band.height()), wash);
    }
  }

  // Maps 0 to the band's bottom row and top to its first row, hence height - 1. With top at 50, 25
  // ms is 0.5 * 43 = 21.5, rounded to 22 rows above the bottom.
  const auto yOf = [&](std::int64_t ns) {
    const double share = std::min(1.0, static_cast<double>(ns) / 1e6 / top);
    return r.band.bottom() - static_cast<int>(std::lround(share * (r.band.height() - 1)));
  };
  const int lane = r.loss.height();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const stripColumn& c = columns[static_cast<std::size_t>(i)];
    const int x = columnX(i);
    // Drawn after the outage spans, so in a column that has both, the route change covers the red
    // in the lane.
    if (c.routeChange)
      painter.fillRect(QRect(x, r.outages.top(), cw, r.outages.height()), colors.ink);
    if (kind == stripKind::kRoundTrips && c.min && c.max) {
      const int high = yOf(*c.max);
      // Plus one because both end rows belong to the bar: equal min and max still paint one row.
      painter.fillRect(QRect(x, high, cw, yOf(*c.min) - high + 1), colors.band);
      if (c.median) painter.fillRect(QRect(x, yOf(*c.median) - 1, cw, 2), colors.ink);
    }
    int used = 0;
    if (const auto loss = c.lossShare(); loss && *loss > 0) {
      // One loss in 60 on a 12 px lane is 0.2 px and would round to nothing; the clamp lifts it to
      // kMinMark. The bar grows upwards from the lane's floor.
      used = std::clamp(static_cast<int>(std::lround(*loss * lane)), kMinMark, lane);
      painter.fillRect(QRect(x, r.loss.bottom() - used + 1, cw, used), colors.loss);
    }
    if (const auto local = c.localShare(); local && *local > 0 && used < lane) {
      const int h = std::clamp(static_cast<int>(std::lround(*local * lane)), kMinMark, lane - used);
      painter.fillRect(QRect(x, r.loss.bottom() - used - h + 1, cw, h), colors.local);
    }
  }
  // The loss lane's floor.
  painter.fillRect(QRect(r.loss.left(), r.loss.bottom() + 1, r.loss.width(), 1), colors.band);
  painter.restore();
}

}  // namespace hopvane::shell
