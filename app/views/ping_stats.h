// The statistics of a ping view's targets: fed on the GUI thread with every
// result the view paints, read by the tooltips and the exports. Lives as a
// child of the view's content, so it goes with the view.
#pragma once

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hopvane/probe_result.h"
#include "hopvane/stats/ping_stats.h"
#include "views/stats_view.h"

class QWidget;

namespace hopvane::shell {

class alertCenter;
class troubleNotice;

struct pingTarget {
  QString target;   // as the input named it; also how alerts name it
  QString address;  // the address probed
  QString header;   // the block's header line
  QString label;    // pasted beside the target, or given by Rename; may be empty
  QPointer<QWidget> headerLabel;
  QPointer<QWidget> grid;
  PingStats stats;
  bool alerting = true;  // tells when it goes down or comes back
};

// What the tip of a target with this header and record shows at `now`: its
// label on a "Label:" line when it has one, the figures, the latest
// outages, the 15-minute graph and the day's strip.
tipContent pingTipContent(const QString& header, const PingStats& stats, WallTime now,
                          const QString& label = QString());

// How alerts name a target: "core-sw1 (198.51.100.7)" with a label.
QString alertName(const pingTarget& t);

class pingStats : public statsView {
  Q_OBJECT
 public:
  explicit pingStats(QWidget* content);

  std::size_t add(QWidget* headerLabel, QWidget* grid, QString target, QString address,
                  QString header, bool alerting = true, QString label = QString());
  // The target's label for the rest of the run, cleaned as a pasted one
  // (labels.h); an empty one removes it. The tip, the screen reader's
  // description, the alerts and the exports follow.
  void setLabel(std::size_t index, const QString& label);
  // "Rename…": asks for the target's label and sets it.
  void askLabel(std::size_t index);
  // A result of the target's probe, whose batch arrived at `arrived`: a
  // reply is stamped with that, a probe without one with the moment it was
  // sent (or failed to be) where the event knows it, so that losses, their
  // runs and the exports sit where they happened, not seconds later.
  // A result this computer decided goes to the view's notice too, and a
  // change of an alerting target's state to the alerts.
  void record(std::size_t index, WallTime arrived, const probe::PingEvent& event);
  // The notice above the blocks, made with the view's first trouble; none before.
  troubleNotice* notice() const;
  // The alerts, made with the view's first change of state; none before.
  alertCenter* alerts() const;

  // Losses in a row that make a target down, replies in a row that make it
  // up again: for every target, from their next probe.
  void setAlertThresholds(AlertThresholds thresholds);
  AlertThresholds alertThresholds() const { return thresholds_; }
  void setNoticesOn(bool on);
  bool noticesOn() const { return noticesOn_; }
  void setSoundOn(bool on);
  bool soundOn() const { return soundOn_; }
  // The outages of every target as CSV.
  std::string outagesCsv() const;

  const std::deque<pingTarget>& targets() const { return targets_; }
  // The target whose block holds w (its header or its grid, or a part of them).
  std::optional<std::size_t> targetAt(const QWidget* w) const;
  // Where the target's block is on screen: its header and grid.
  QRect blockOnScreen(std::size_t index) const;

  // What the target's tip shows, as showTipFor wants it.
  std::function<tipContent()> tipOfTarget(std::size_t index) const;
  // Opens the target's tip near globalPos, as hovering its block does.
  void showTipOfTarget(std::size_t index, QPoint globalPos);

  reportWork report(reportFormat format) const override;
  QString reportName() const override { return QStringLiteral("hopvane-ping"); }

 protected:
  std::unique_ptr<QMenu> contextMenuAt(QPoint pos) const override;
  bool showTipAt(QPoint pos, QPoint globalPos) override;
  bool showTipOfFocus() override;

 private:
  QWidget* content_;
  std::deque<pingTarget> targets_;  // stable: a view of thousands never moves them
  QHash<const QWidget*, std::size_t> byWidget_;
  QPointer<troubleNotice> notice_;
  QPointer<alertCenter> alerts_;
  AlertThresholds thresholds_;
  bool noticesOn_ = true;
  bool soundOn_ = false;
};

}  // namespace hopvane::shell
