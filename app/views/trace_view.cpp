#include "views/trace_view.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <chrono>
#include <cstdio>
#include <variant>

#include "core/handler_wait.h"
#include "core/shell_state.h"
#include "hopvane/names/format.h"
#include "hopvane/task.h"
#include "views/trace_stats.h"
#include "views/view_steps.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {

// Appends at the end whatever the entry holds now, text typed by the user included.
void appendLine(QObject* entry, const QString& line) {
  QTextCursor cursor(static_cast<tappableEntry*>(entry)->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(line);
}

}  // namespace

std::optional<TraceTarget> showTraceView(shellState& s, const ResolutionMap& answers,
                                         const std::vector<std::string>& order) {
  const std::string& first = order.front();
  const TargetView view = ViewOfTarget(first, answers.at(first));
  std::optional<TraceTarget> address;
  if (!view.address.empty()) address = TraceTarget{view.address, view.probe};
  s.traced = {first, view.address};

  emptyContent(s);
  resizeWindow(s);
  // The entry shown so far gives way to the result entry for good.
  tappableEntry* old = s.inputEntry;
  s.inputEntry = newTappableEntry(QString());
  if (old) old->deleteLater();
  if (address)
    s.inputEntry->setPlainText(QString::fromStdString(ViewHeader(HeaderKind::kTrace, view)));
  else
    s.inputEntry->setPlaceholderText(QString::fromStdString(view.failure));
  s.inputEntry->setVisibleRows(minRowVisible);
  addToContent(s, s.inputEntry);
  buildResultBar(s, s.buttons.stopBack);
  setRoot(s, s.content);
  resizeWindow(s);
  // The hop lines are read, and their statistics opened, from the text cursor.
  s.inputEntry->setFocus();
  return address;
}

std::optional<TraceTarget> resolveAndShowTraceView(shellState& s, const jobHandle& job) {
  const auto targets = takeTargets(s);
  if (!targets) return std::nullopt;
  showWorking(s);
  const auto [answers, order] =
      waitInHandler([&] { return DNSPTR(job.stop, *targets); }, {s.buttons.stopBack, job.cancel});
  return showTraceView(s, answers, order);
}

void startHopWriter(const jobHandle& job, std::shared_ptr<TraceHopQueue> queue, guiTarget entry,
                    std::function<void(const TraceHop&)> onHop, std::function<void()> onEnd) {
  // The view's statistics start with its writer; the runs of ∞ TRACE add up.
  shellState& s = *job.shell;
  auto* stats = new traceStats(qobject_cast<QPlainTextEdit*>(entry->data()));
  stats->setLabels(inputLabels(s));
  s.viewData = stats;
  const guiTarget statsTarget = bindToGui(stats);
  const taskStart started = job.start([job, queue, entry, statsTarget, onHop, onEnd] {
    // Cancellation wins over a ready item; a closed queue ends the writer too.
    while (std::optional<TraceItem> item = queue->Receive(job.stop)) {
      if (!job.running->load()) {
        job.cancel();
        break;
      }
      const auto* hop = std::get_if<TraceHop>(&*item);
      if (hop == nullptr) {
        std::fputs("Incomplete traceroute data received\n", stdout);
        std::fflush(stdout);
        continue;
      }
      const QString line =
          QString::fromStdString(HopLine(TraceItemStrings(*item))) + QLatin1Char('\n');
      if (onHop) onHop(*hop);
      const WallTime at = std::chrono::system_clock::now();
      job.post(entry, [entry, line, statsTarget, at, hop = *hop] {
        appendLine(entry->data(), line);
        if (auto* stats = qobject_cast<traceStats*>(statsTarget->data())) stats->addHop(at, hop);
      });
    }
    if (onEnd) onEnd();
  });
  if (started) return;
  showTaskFailure(qobject_cast<QPlainTextEdit*>(entry->data()), started);
  if (onEnd) onEnd();
}

}  // namespace hopvane::shell
