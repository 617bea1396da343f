// DNS/PTR and DNS/PTR to IP: resolve every target and show one line each.
//
// Three tasks per run: the lookup task resolves the batch, the display task
// writes the answer into the entry, the finishing task installs the view once
// more. Each gives up as soon as the job is cancelled (BACK), and every widget
// change is posted to the GUI thread and re-checks the job there, so a
// cancelled run never changes the window.
#include <QPointer>
#include <QStringList>

#include <memory>
#include <thread>
#include <variant>

#include "commands.h"
#include "entrytext.h"
#include "hopvane/channel.h"
#include "hopvane/dns.h"
#include "hopvane/parser.h"
#include "poster.h"
#include "shellstate.h"
#include "tappableentry.h"
#include "taskticket.h"
#include "views.h"

namespace hopvane::shell {

namespace {

// Parses the input; false (with the entry reset) when there is nothing to look up.
bool takeTargets(shellState& s, std::vector<std::string>& targets) {
  const QString text = entryText(s.inputEntry);
  s.lastInput = text;
  const ParseResult parsed = ParseInput(text.toStdString());
  QString shown;
  if (auto* message = std::get_if<std::string>(&parsed)) {
    shown = QString::fromStdString(*message);
  } else {
    targets = std::get<std::vector<std::string>>(parsed);
    if (!targets.empty()) return true;
  }
  s.inputEntry->setPlainText(shown);
  emptyContent(s);
  addToContent(s, s.inputEntry);
  return false;
}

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
  s.inputEntry->setPlainText(QString());
  s.inputEntry->setPlaceholderText(kWorking);
  auto [stop, cancel] = addJob(s);

  auto answers = std::make_shared<Channel<Answer>>(0);
  auto done = std::make_shared<Channel<bool>>(0);
  const QPointer<QObject> entry(s.inputEntry);
  const QPointer<QObject> window(s.window);

  std::thread([ticket = taskTicket(), stop, answers, lookup = std::move(lookup)] {
    Answer answer = lookup(stop);
    if (stop.stop_requested()) return;
    answers->send(std::move(answer), stop);
  }).detach();

  std::thread([ticket = taskTicket(), stop, answers, done, entry, format = std::move(format)] {
    std::optional<Answer> answer = answers->receive(stop);
    if (!answer) return;
    QString text = format(*answer);
    postToGui(entry, [stop, entry, text = std::move(text)] {
      if (!stop.stop_requested()) static_cast<tappableEntry*>(entry.data())->setPlainText(text);
    });
    done->send(true, stop);
  }).detach();

  std::thread([ticket = taskTicket(), &s, stop, done, window] {
    if (!done->receive(stop)) return;
    postToGui(window, [&s, stop] {
      if (!stop.stop_requested()) showLookupView(s);
    });
  }).detach();
}

}  // namespace

void dnsPtrHandler(shellState& s) {
  std::vector<std::string> targets;
  if (!takeTargets(s, targets)) return;
  // The display task's own copy fixes the order of the lines.
  auto order = std::make_shared<const std::vector<std::string>>(targets);
  runLookup<ResolutionMap>(
      s, [targets](std::stop_token stop) { return DNSPTR(stop, targets).first; },
      [order](const ResolutionMap& answers) {
        QStringList lines;
        for (const std::string& target : *order)
          if (auto it = answers.find(target); it != answers.end())
            lines << QString::fromStdString(target + ": " + it->second.answer);
        return lines.join(QLatin1Char('\n'));
      });
}

void dnsPtrToIPHandler(shellState& s) {
  std::vector<std::string> targets;
  if (!takeTargets(s, targets)) return;
  runLookup<std::vector<std::string>>(
      s, [targets](std::stop_token stop) { return DNSPTRtoIP(stop, targets); },
      [](const std::vector<std::string>& answers) {
        QStringList lines;
        for (const std::string& answer : answers) lines << QString::fromStdString(answer);
        return lines.join(QLatin1Char('\n'));
      });
}

}  // namespace hopvane::shell
