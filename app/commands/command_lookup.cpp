// DNS/PTR and DNS/PTR to IP: resolve every target and show one line each.
//
// Three tasks per run: the lookup task resolves the batch, the display task
// writes the answer into the entry, the finishing task installs the view once
// more. Each gives up as soon as the job is cancelled (BACK), and its widget
// changes are posted bound to the job, so a cancelled run never changes the
// window.
#include <QPointer>
#include <QStringList>

#include <memory>

#include "commands/command_steps.h"
#include "commands/commands.h"
#include "core/entry_text.h"
#include "core/shell_state.h"
#include "hopvane/channel.h"
#include "hopvane/names/dns.h"
#include "hopvane/names/format.h"
#include "hopvane/task.h"
#include "views/view_steps.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {

void showLookupView(shellState& s) {
  buildResultBar(s, s.buttons.back);
  setRoot(s, s.content);
  resizeWindow(s);
}

// lookup runs on the lookup task; format turns its answer into the entry's text.
template <typename Answer>
void runLookup(shellState& s, std::function<Answer(std::stop_token)> lookup,
               std::function<QString(const Answer&)> format) {
  showLookupView(s);
  showWorking(s);
  const jobHandle job = newJob(s);

  auto answers = std::make_shared<Channel<Answer>>(0);
  auto done = std::make_shared<Channel<bool>>(0);
  const guiTarget entry = bindToGui(s.inputEntry);

  taskStart started = job.start([job, answers, lookup = std::move(lookup)] {
    Answer answer = lookup(job.stop);
    if (job.stop.stop_requested()) return;
    answers->Send(std::move(answer), job.stop);
  });
  if (started)
    started = job.start([job, answers, done, entry, format = std::move(format)] {
      std::optional<Answer> answer = answers->Receive(job.stop);
      if (!answer) return;
      job.post(entry, [entry, text = format(*answer)] {
        static_cast<tappableEntry*>(entry->data())->setPlainText(text);
      });
      done->Send(true, job.stop);
    });
  if (started)
    started = job.start([job, done] {
      if (done->Receive(job.stop)) job.postToShell(showLookupView);
    });
  if (!started) {
    // The tasks that did start give up with the job.
    job.cancel();
    showTaskFailure(s.inputEntry, started);
  }
}

}  // namespace

void dnsPtrHandler(shellState& s) {
  s.lastInput = entryText(s.inputEntry);
  const auto targets = takeTargets(s);
  if (!targets) return;
  // The display task's own copy fixes the order of the lines.
  auto order = std::make_shared<const std::vector<std::string>>(*targets);
  runLookup<ResolutionMap>(
      s, [targets = *targets](std::stop_token stop) { return DNSPTR(stop, targets).first; },
      [order](const ResolutionMap& answers) {
        QStringList lines;
        for (const std::string& target : *order)
          if (auto it = answers.find(target); it != answers.end())
            lines << QString::fromStdString(ResolutionLine(target, it->second));
        return lines.join(QLatin1Char('\n'));
      });
}

void dnsPtrToIPHandler(shellState& s) {
  s.lastInput = entryText(s.inputEntry);
  const auto targets = takeTargets(s);
  if (!targets) return;
  runLookup<std::vector<std::string>>(
      s, [targets = *targets](std::stop_token stop) { return DNSPTRtoIP(stop, targets); },
      [](const std::vector<std::string>& answers) {
        QStringList lines;
        for (const std::string& answer : answers) lines << QString::fromStdString(answer);
        return lines.join(QLatin1Char('\n'));
      });
}

}  // namespace hopvane::shell
