#include "views/view_steps.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <variant>

#include "core/entry_text.h"
#include "core/job.h"
#include "core/shell_state.h"
#include "hopvane/names/labels.h"
#include "hopvane/names/parser.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

std::optional<std::vector<std::string>> takeTargets(shellState& s) {
  const QString text = entryText(s.inputEntry);
  ParseResult parsed = ParseInput(text.toStdString());
  QString shown;
  if (auto* message = std::get_if<std::string>(&parsed)) {
    shown = QString::fromStdString(*message);
  } else if (auto& targets = std::get<std::vector<std::string>>(parsed); !targets.empty()) {
    s.lastParsed = {text, targets};
    return std::move(targets);
  }
  s.inputEntry->setPlainText(shown);
  emptyContent(s);
  addToContent(s, s.inputEntry);
  return std::nullopt;
}

labelMap inputLabels(const shellState& s) {
  const std::string text = s.lastInput.toStdString();
  std::vector<TargetLabel> found =
      s.lastParsed.text == s.lastInput ? FindLabels(text, s.lastParsed.targets) : FindLabels(text);
  labelMap labels;
  for (TargetLabel& l : found) labels.emplace(std::move(l.target), std::move(l.label));
  // A hop is known by its address and reverse name, and a web site's or a
  // CDN's reverse name seldom equals the pasted name: the traced target's
  // label goes to the address it resolved to, before one pasted beside it.
  const auto& [target, address] = s.traced;
  if (!address.empty() && target != address) {
    if (const auto pasted = labels.find(target); pasted != labels.end())
      labels.insert_or_assign(address, std::string(pasted->second));
  }
  return labels;
}

std::string labelOf(const labelMap& labels, const std::string& target, const std::string& address) {
  for (const std::string* key : {&target, &address}) {
    if (key->empty()) continue;
    if (const auto found = labels.find(*key); found != labels.end()) return found->second;
  }
  return {};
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
