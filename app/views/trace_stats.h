// The statistics of a trace view's hops across its runs (∞ TRACE repeats the
// trace): fed on the GUI thread with every hop line the view writes, read by
// the hop lines' tooltips and the exports.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <string>
#include <vector>

#include "hopvane/ping_stats.h"
#include "hopvane/trace.h"
#include "views/stats_export.h"
#include "views/stats_tip.h"

class QPlainTextEdit;

namespace hopvane::shell {

struct traceHop {
  int number = 0;
  QString host;  // as the latest run showed it: "name [address]", an address, or a time-out
  QString name;  // reverse name of the latest answering address; empty when none
  HopStats stats;
};

class traceStats : public QObject, public reportingView {
  Q_OBJECT
 public:
  // Watches `entry`, where the hop lines are written, for tooltips.
  explicit traceStats(QPlainTextEdit* entry);
  ~traceStats() override;

  // One hop of a run.
  void addHop(WallTime at, const TraceHop& hop);

  const std::map<int, traceHop>& hops() const { return hops_; }
  WallTime started() const { return started_; }
  // The hop a line of the view shows, if it is a hop line.
  const traceHop* hopOfLine(const QString& line) const;
  statsTip* tip() const { return tip_.data(); }

  reportWork report(reportFormat format) const override;
  QString reportName() const override { return QStringLiteral("hopvane-trace"); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* entry_;
  std::map<int, traceHop> hops_;
  WallTime started_;
  QPointer<statsTip> tip_;
};

// The figures of a hop as tooltip lines; times in local time.
QStringList hopFigureLines(const HopFigures& figures);

}  // namespace hopvane::shell
