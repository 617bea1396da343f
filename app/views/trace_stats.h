// The statistics of a trace view's hops across its runs (∞ TRACE repeats the
// trace): fed on the GUI thread with every hop line the view writes, read by
// the hop lines' tooltips and the exports.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hopvane/stats/ping_stats.h"
#include "hopvane/trace/trace.h"
#include "views/stats_view.h"

class QMenu;
class QPlainTextEdit;

namespace hopvane::shell {

struct traceHop {
  int number = 0;
  QString host;  // as the latest run showed it: "name [address]", an address, or a time-out
  QString name;  // reverse name of the latest answering address; empty when none
  HopStats stats;
};

class traceStats : public statsView {
  Q_OBJECT
 public:
  // Watches `entry`, where the hop lines are written, for tooltips.
  explicit traceStats(QPlainTextEdit* entry);

  // One hop of a run.
  void addHop(WallTime at, const TraceHop& hop);

  // The labels pasted beside the input's targets, by target: a hop whose
  // address or reverse name is one of them shows its label in its tip and
  // the exports.
  void setLabels(std::unordered_map<std::string, std::string> labels) {
    labels_ = std::move(labels);
  }
  // The hop's label; empty when it is no labelled target.
  QString labelOfHop(const traceHop& hop) const;

  const std::map<int, traceHop>& hops() const { return hops_; }
  // The hop a line of the view shows, if it is a hop line.
  const traceHop* hopOfLine(const QString& line) const;
  // What the hop's tip shows, as showTipFor wants it; the hop must be known.
  std::function<tipContent()> tipOfHop(int number) const;

  reportWork report(reportFormat format) const override;
  QString reportName() const override { return QStringLiteral("hopvane-trace"); }

 protected:
  bool showTipAt(QPoint pos, QPoint globalPos) override;
  // The hop of the line the text cursor is on.
  bool showTipOfFocus() override;
  // The entry's own menu (copy, select all); the statistics go below it.
  std::unique_ptr<QMenu> contextMenuAt(QPoint pos) const override;

 private:
  QPlainTextEdit* entry_;
  std::map<int, traceHop> hops_;
  std::unordered_map<std::string, std::string> labels_;
};

}  // namespace hopvane::shell
