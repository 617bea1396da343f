#include "views/trace_stats.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "hopvane/stats/stats_export.h"
#include "views/figure_lines.h"

namespace hopvane::shell {

namespace {

// A probe's round trip as measured, in ns; 0 for a probe without an answer
// ("*", an unexpected message). The line rounds it to whole milliseconds, the
// figures do not: a LAN hop's 0.4 and 0.6 ms would read 0 and 1 ms there.
std::int64_t probeRoundTrip(const ProbeOutcome& probe) {
  if (probe.kind != ProbeOutcome::Kind::kRoundTrip) return 0;
  return std::max<std::int64_t>(probe.roundTrip.count(), 1);
}

}  // namespace

// A text view's tooltip and context-menu events go to its viewport.
traceStats::traceStats(QPlainTextEdit* entry) : statsView(entry, entry->viewport()), entry_(entry) {
  setObjectName(QStringLiteral("traceStats"));
}

void traceStats::addHop(WallTime at, const TraceHop& item) {
  traceHop& hop = hops_[item.number];
  hop.number = item.number;
  hop.host = QString::fromStdString(HopHostText(item));
  if (item.sender) hop.name = QString::fromStdString(item.name);
  std::array<HopProbe, std::tuple_size_v<decltype(item.probes)>> probes;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const ProbeOutcome& probe = item.probes[i];
    probes[i] = {probe.sender ? probe.sender->Text() : std::string(), probeRoundTrip(probe)};
  }
  hop.stats.AddRun(at, probes);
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

QString traceStats::labelOfHop(const traceHop& hop) const {
  if (labels_.empty()) return {};
  for (const std::string& key : {hop.stats.Summary().address, hop.name.toStdString()}) {
    if (key.empty()) continue;
    if (const auto found = labels_.find(key); found != labels_.end())
      return QString::fromStdString(found->second);
  }
  return {};
}

reportWork traceStats::report(reportFormat format) const {
  std::vector<report::HopRow> rows;
  for (const auto& [number, hop] : hops_) {
    const HopFigures figures = hop.stats.Summary();
    rows.push_back({number, figures.address, hop.name.toStdString(), figures});
    rows.back().label = labelOfHop(hop).toStdString();
  }
  const report::Span span{started(), std::chrono::system_clock::now()};
  return [rows = std::move(rows), span, format] {
    return writeAs(
        format, [&] { return report::HopText(rows, span); }, [&] { return report::HopCsv(rows); },
        [&] { return report::HopJson(rows, span); });
  };
}

std::function<tipContent()> traceStats::tipOfHop(int number) const {
  return [this, number] {
    const traceHop& h = hops_.at(number);
    tipContent c;
    c.title = QStringLiteral("Hop %1: %2").arg(number).arg(h.host);
    if (const QString label = labelOfHop(h); !label.isEmpty())
      c.lines << QStringLiteral("Label: ") + label;
    c.lines << hopFigureLines(h.stats.Summary());
    c.now = std::chrono::system_clock::now();
    // The hop's loss by the minute, and its route changes.
    c.strip = stripOf(h.stats.Minutes());
    c.stripDrawn = stripKind::kLossOnly;
    return c;
  };
}

std::unique_ptr<QMenu> traceStats::contextMenuAt(QPoint pos) const {
  std::unique_ptr<QMenu> menu(entry_->createStandardContextMenu(pos));
  menu->addSeparator();
  return menu;
}

namespace {

// The box of a line of the entry, in its viewport's coordinates.
QRect lineBox(const QPlainTextEdit& entry, const QTextBlock& block) {
  const QRect first = entry.cursorRect(QTextCursor(block));
  return {0, first.top(), entry.viewport()->width(),
          static_cast<int>(block.layout()->boundingRect().height())};
}

}  // namespace

bool traceStats::showTipAt(QPoint pos, QPoint globalPos) {
  const QTextBlock block = entry_->cursorForPosition(pos).block();
  // Below the last line the nearest block is still found: only the line's own box counts.
  const QRect box = lineBox(*entry_, block);
  const traceHop* hop = box.contains(pos) ? hopOfLine(block.text()) : nullptr;
  if (hop == nullptr) return false;
  const QRect area(entry_->viewport()->mapToGlobal(box.topLeft()), box.size());
  showTipFor(tipOfHop(hop->number), globalPos, area);
  return true;
}

bool traceStats::showTipOfFocus() {
  const QTextBlock block = entry_->textCursor().block();
  const traceHop* hop = hopOfLine(block.text());
  if (hop == nullptr) return false;
  const QRect box = lineBox(*entry_, block);
  const QRect area(entry_->viewport()->mapToGlobal(box.topLeft()), box.size());
  showTipFor(tipOfHop(hop->number), area.bottomLeft(), area);
  return true;
}

}  // namespace hopvane::shell
