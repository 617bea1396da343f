/*
 * Supplies the opening steps that commands share: recording a job, reading the targets and showing
 * that work is under way. They change widgets directly, so they belong on the GUI thread.
 */
#include "commandsteps.h"

#include <variant>

#include "entrytext.h"
#include "hopvane/parser.h"
#include "shellstate.h"
#include "tappableentry.h"
#include "views.h"

namespace hopvane::shell {

jobHandle newJob(shellState& s) {
  auto [stop, cancel] = addJob(s);
  return {std::move(stop), std::move(cancel), s.running, bindToGui(s.window), &s};
}

jobHandle startContinuousCommand(shellState& s) {
  // Must come before newJob, or the new job would be stopped with the old ones.
  stopAllJobs(s);
  s.running->store(false);
  jobHandle job = newJob(s);
  s.running->store(true);
  s.lastInput = entryText(s.inputEntry);
  return job;
}

std::optional<std::vector<std::string>> takeTargets(shellState& s) {
  ParseResult parsed = ParseInput(entryText(s.inputEntry).toStdString());
  QString shown;
  if (auto* message = std::get_if<std::string>(&parsed)) {
    shown = QString::fromStdString(*message);
  } else if (auto& targets = std::get<std::vector<std::string>>(parsed); !targets.empty()) {
    // targets refers into parsed, so without the explicit move the whole list would be copied.
    return std::move(targets);
  }
  s.inputEntry->setPlainText(shown);
  emptyContent(s);
  addToContent(s, s.inputEntry);
  return std::nullopt;
}

void showWorking(shellState& s) {
  emptyContent(s);
  // The placeholder shows only while the entry holds no text.
  s.inputEntry->setPlainText(QString());
  s.inputEntry->setPlaceholderText(kWorking);
  addToContent(s, s.inputEntry);
}

}  // namespace hopvane::shell
