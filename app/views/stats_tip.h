// The statistics tooltip of a live view's block or hop: figures as text and,
// for a ping target, a small graph of its latency history. Refreshed every
// second while it is open; closes as a tooltip does (the pointer leaves the
// block, a click, a key, the wheel).
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "hopvane/stats/ping_stats.h"
#include "views/day_strip.h"

namespace hopvane::shell {

struct tipContent {
  QString title;
  QStringList lines;
  bool graph = false;                  // draw `history` under the lines
  std::vector<HistorySample> history;  // oldest first
  WallTime now;                        // the graph's right edge
  // The "since start" strip under the graph (or under the lines, without
  // one); absent while the run is too short for it.
  std::optional<dayStrip> strip;
  stripKind stripDrawn = stripKind::kRoundTrips;
};

// The strip of a record's minutes, as a tip shows it.
std::optional<dayStrip> stripOf(const MinuteHistory& minutes);

class statsTip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 1000;
  // A tooltip window owned by `owner`: it goes when the owner goes.
  explicit statsTip(QWidget* owner);

  // Shows what `source` gives now and again at every refresh. `area` (global
  // coordinates) is what the tip is about: leaving it closes the tip.
  void showFor(std::function<tipContent()> source, QPoint globalPos, QRect area);
  void refresh();
  const tipContent& content() const { return content_; }

  QSize sizeHint() const override;
  // Where the strip is painted, in the tip's coordinates; empty without one.
  QRect stripArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void paintGraph(QPainter& painter, QRect area) const;

  std::function<tipContent()> source_;
  tipContent content_;
  QRect area_;
  QTimer refresh_;
};

}  // namespace hopvane::shell
