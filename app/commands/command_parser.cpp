// DOMAIN/IP PARSER: shows the targets the other commands would work on.
#include <QStringList>

#include <variant>

#include "commands/commands.h"
#include "core/entry_text.h"
#include "core/shell_state.h"
#include "hopvane/names/parser.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

void parserHandler(shellState& s) {
  const QString text = entryText(s.inputEntry);
  s.lastInput = text;
  if (text.isEmpty()) {
    s.inputEntry->setPlainText(QString());
    emptyContent(s);
    addToContent(s, s.inputEntry);
    return;
  }
  QStringList lines;
  // A message (a pattern that did not compile) shows as an empty list.
  const ParseResult parsed = ParseInput(text.toStdString());
  if (auto* targets = std::get_if<std::vector<std::string>>(&parsed)) {
    lines.reserve(static_cast<qsizetype>(targets->size()));
    for (const std::string& target : *targets) lines << QString::fromStdString(target);
  }
  buildResultBar(s, s.buttons.back);
  setRoot(s, s.content);
  s.inputEntry->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace hopvane::shell
