#include "views/trace_stats.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHelpEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <chrono>
#include <memory>

#include "hopvane/format.h"
#include "hopvane/stats_export.h"

namespace hopvane::shell {

namespace {

// A probe's round trip in whole milliseconds as the line shows it; 0 for a
// probe without an answer ("*", an unexpected message). An answer under half
// a millisecond reads "0s" and counts as answered.
std::int64_t probeRoundTrip(const ProbeOutcome& probe) {
  if (probe.kind != ProbeOutcome::Kind::kRoundTrip) return 0;
  const std::chrono::nanoseconds shown = DisplayedMilliseconds(probe.roundTrip);
  return std::max<std::int64_t>(shown.count(), 1);
}

QString clockTime(WallTime at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("HH:mm:ss"));
}

QString percent(double p) { return QString::number(p, 'f', 2) + QStringLiteral(" %"); }

}  // namespace

QStringList hopFigureLines(const HopFigures& f) {
  QStringList lines;
  lines << QStringLiteral("Runs %1   Probes %2   Answers %3   Loss %4")
               .arg(f.runs)
               .arg(f.probes)
               .arg(f.answers)
               .arg(f.lossPercent ? percent(*f.lossPercent) : QStringLiteral("-"));
  if (const auto& rt = f.roundTrip) {
    lines << QStringLiteral("Round trip: last %1   min %2   avg %3   max %4")
                 .arg(milliseconds(static_cast<double>(rt->last)),
                      milliseconds(static_cast<double>(rt->min)), milliseconds(rt->mean),
                      milliseconds(static_cast<double>(rt->max)));
    lines << QStringLiteral("Standard deviation %1 (whole milliseconds, as the lines show them)")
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
  if (f.otherRuns > 0) seen << QStringLiteral("others (%1 runs)").arg(f.otherRuns);
  lines << (seen.isEmpty() ? QStringLiteral("Addresses: none answered")
                           : QStringLiteral("Addresses: ") + seen.join(QStringLiteral(", ")));
  if (f.lastRouteChange) {
    lines << QStringLiteral("Route changed at %1 (was %2); %3 change%4 in all")
                 .arg(clockTime(*f.lastRouteChange), QString::fromStdString(f.previousAddress))
                 .arg(f.routeChanges)
                 .arg(f.routeChanges == 1 ? "" : "s");
  } else {
    lines << QStringLiteral("Route unchanged");
  }
  return lines;
}

traceStats::traceStats(QPlainTextEdit* entry)
    : QObject(entry), entry_(entry), started_(std::chrono::system_clock::now()) {
  setObjectName(QStringLiteral("traceStats"));
  // A text view's tooltip events go to its viewport.
  entry->viewport()->installEventFilter(this);
}

traceStats::~traceStats() { delete tip_.data(); }

void traceStats::addHop(WallTime at, const TraceHop& item) {
  traceHop& hop = hops_[item.number];
  hop.number = item.number;
  hop.host = QString::fromStdString(HopHostText(item));
  const std::string address = item.sender ? item.sender->Text() : std::string();
  if (item.sender) hop.name = QString::fromStdString(item.name);
  const std::int64_t trips[3] = {probeRoundTrip(item.probes[0]), probeRoundTrip(item.probes[1]),
                                 probeRoundTrip(item.probes[2])};
  hop.stats.AddRun(at, address, trips);
}

const traceHop* traceStats::hopOfLine(const QString& line) const {
  // A hop line begins with its number, right-aligned in two characters, and a tab.
  const int tab = line.indexOf(QLatin1Char('\t'));
  if (tab < 1 || tab > 3) return nullptr;
  bool ok = false;
  const int number = line.left(tab).trimmed().toInt(&ok);
  if (!ok) return nullptr;
  const auto found = hops_.find(number);
  return found == hops_.end() ? nullptr : &found->second;
}

reportWork traceStats::report(reportFormat format) const {
  std::vector<report::HopRow> rows;
  for (const auto& [number, hop] : hops_) {
    const HopFigures figures = hop.stats.Summary();
    rows.push_back({number, figures.address, hop.name.toStdString(), figures});
  }
  const report::Span span{started_, std::chrono::system_clock::now()};
  return [rows = std::move(rows), span, format] {
    switch (format) {
      case reportFormat::kCsv:
        return report::HopCsv(rows);
      case reportFormat::kJson:
        return report::HopJson(rows, span);
      case reportFormat::kText:
        break;
    }
    return report::HopText(rows, span);
  };
}

bool traceStats::eventFilter(QObject* watched, QEvent* event) {
  if (watched == entry_->viewport() && event->type() == QEvent::ContextMenu) {
    // The entry's own menu (copy, select all), and the statistics below it.
    const auto* request = static_cast<QContextMenuEvent*>(event);
    std::unique_ptr<QMenu> menu(entry_->createStandardContextMenu(request->pos()));
    menu->addSeparator();
    addExportActions(menu.get(), *this, entry_->window());
    // Nothing of this object is touched after the menu: it may have gone.
    menu->exec(request->globalPos());
    return true;
  }
  if (watched != entry_->viewport() || event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  const QTextBlock block = entry_->cursorForPosition(help->pos()).block();
  // Below the last line the nearest block is still found: only the line's own box counts.
  const QRect first = entry_->cursorRect(QTextCursor(block));
  const QRect lineBox(0, first.top(), entry_->viewport()->width(),
                      static_cast<int>(block.layout()->boundingRect().height()));
  const traceHop* hop = lineBox.contains(help->pos()) ? hopOfLine(block.text()) : nullptr;
  if (hop == nullptr) {
    if (tip_) tip_->hide();
    return false;
  }
  if (!tip_) tip_ = new statsTip(entry_);
  const int number = hop->number;
  const QRect area(entry_->viewport()->mapToGlobal(lineBox.topLeft()), lineBox.size());
  tip_->showFor(
      [this, number] {
        const traceHop& h = hops_.at(number);
        tipContent c;
        c.title = QStringLiteral("Hop %1: %2").arg(number).arg(h.host);
        c.lines = hopFigureLines(h.stats.Summary());
        c.now = std::chrono::system_clock::now();
        return c;
      },
      help->globalPos(), area);
  return true;
}

}  // namespace hopvane::shell
