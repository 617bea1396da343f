#include "commands/command_steps.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <variant>

#include "core/entry_text.h"
#include "core/shell_state.h"
#include "hopvane/parser.h"
#include "views/trace_view.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

jobHandle startContinuousCommand(shellState& s) {
  jobHandle job = replaceJobs(s);
  s.lastInput = entryText(s.inputEntry);
  return job;
}

std::optional<jobHandle> startTraceCommand(shellState& s, const traceWorkMaker& makeWork,
                                           std::function<void(const TraceHop&)> onHop,
                                           std::function<void()> onEnd) {
  const jobHandle job = startContinuousCommand(s);
  const std::optional<TraceTarget> address = resolveAndShowTraceView(s, job);
  if (!address) return std::nullopt;
  auto queue = std::make_shared<TraceHopQueue>(kTraceQueueRoom);
  const taskStart started = job.start(makeWork(job, *address, queue));
  if (!started) {
    showTaskFailure(s.inputEntry, started);
    return std::nullopt;
  }
  startHopWriter(job, queue, bindToGui(s.inputEntry), std::move(onHop), std::move(onEnd));
  return job;
}

std::optional<std::vector<std::string>> takeTargets(shellState& s) {
  ParseResult parsed = ParseInput(entryText(s.inputEntry).toStdString());
  QString shown;
  if (auto* message = std::get_if<std::string>(&parsed)) {
    shown = QString::fromStdString(*message);
  } else if (auto& targets = std::get<std::vector<std::string>>(parsed); !targets.empty()) {
    return std::move(targets);
  }
  s.inputEntry->setPlainText(shown);
  emptyContent(s);
  addToContent(s, s.inputEntry);
  return std::nullopt;
}

void showTaskFailure(QPlainTextEdit* entry, const taskStart& start) {
  QTextCursor cursor(entry->document());
  cursor.movePosition(QTextCursor::End);
  // A last line with text gets its end first; an empty one takes the failure.
  if (!cursor.atBlockStart()) cursor.insertText(QStringLiteral("\n"));
  cursor.insertText(start.failureText() + QLatin1Char('\n'));
}

void showWorking(shellState& s) {
  emptyContent(s);
  s.inputEntry->setPlainText(QString());
  s.inputEntry->setPlaceholderText(kWorking);
  addToContent(s, s.inputEntry);
}

}  // namespace hopvane::shell
