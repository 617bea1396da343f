#include "views/ping_stats.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QWidget>

#include <chrono>

#include "hopvane/stats_export.h"
#include "views/stats_tip.h"

namespace hopvane::shell {

pingStats::pingStats(QWidget* content)
    : QObject(content), content_(content), started_(std::chrono::system_clock::now()) {
  setObjectName(QStringLiteral("pingStats"));
  // Tooltip events a block's widgets do not take come up to the content.
  content->installEventFilter(this);
}

// The tip is a window of its own, parented to the content, which outlives
// the view when it is kept for the next one.
pingStats::~pingStats() { delete tip_.data(); }

std::size_t pingStats::add(QWidget* headerLabel, QWidget* grid, QString target, QString address,
                           QString header) {
  const std::size_t index = targets_.size();
  targets_.push_back({std::move(target), std::move(address), std::move(header), headerLabel, grid,
                      PingStats(std::chrono::system_clock::now())});
  byWidget_.insert(headerLabel, index);
  byWidget_.insert(grid, index);
  return index;
}

void pingStats::record(std::size_t index, WallTime at, std::int64_t roundTrip) {
  targets_.at(index).stats.Add(at, roundTrip);
}

std::optional<std::size_t> pingStats::targetAt(const QWidget* w) const {
  // Up to the content's direct child: that is what a block is made of.
  while (w && w->parentWidget() != content_) w = w->parentWidget();
  const auto found = byWidget_.constFind(w);
  if (found == byWidget_.constEnd()) return std::nullopt;
  return *found;
}

QRect pingStats::blockOnScreen(std::size_t index) const {
  const pingTarget& t = targets_.at(index);
  QRect block;
  for (const QWidget* w : {t.headerLabel.data(), t.grid.data()})
    if (w) block |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  return block;
}

reportWork pingStats::report(reportFormat format) const {
  // Figures and raw histories (4 bytes a probe) copied now; the histories are
  // spelled out, and everything written, wherever the work runs.
  struct snapshot {
    report::PingRow row;
    std::optional<ProbeHistory> history;
  };
  std::vector<snapshot> rows;
  rows.reserve(targets_.size());
  for (const pingTarget& t : targets_) {
    rows.push_back(
        {{t.target.toStdString(), t.address.toStdString(), t.stats.Summary(), {}},
         format == reportFormat::kJson ? std::optional(t.stats.History()) : std::nullopt});
  }
  const report::Span span{started_, std::chrono::system_clock::now()};
  return [rows = std::move(rows), span, format]() mutable {
    std::vector<report::PingRow> ready;
    ready.reserve(rows.size());
    for (snapshot& r : rows) {
      if (r.history) r.row.history = r.history->Samples();
      ready.push_back(std::move(r.row));
    }
    switch (format) {
      case reportFormat::kCsv:
        return report::PingCsv(ready);
      case reportFormat::kJson:
        return report::PingJson(ready, span);
      case reportFormat::kText:
        break;
    }
    return report::PingText(ready, span);
  };
}

bool pingStats::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::ContextMenu) {
    QMenu menu;
    addExportActions(&menu, *this, content_->window());
    // Nothing of this object is touched after the menu: it may have gone.
    menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (watched != content_ || event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  const std::optional<std::size_t> index = targetAt(content_->childAt(help->pos()));
  if (!index) {
    if (tip_) tip_->hide();
    return false;
  }
  if (!tip_) tip_ = new statsTip(content_);
  const std::size_t i = *index;
  tip_->showFor(
      [this, i] {
        const pingTarget& t = targets_.at(i);
        tipContent c;
        c.title = t.header;
        c.lines = pingFigureLines(t.stats.Summary());
        c.graph = true;
        c.history = t.stats.History().Samples();
        c.now = std::chrono::system_clock::now();
        return c;
      },
      help->globalPos(), blockOnScreen(i));
  return true;
}

}  // namespace hopvane::shell
