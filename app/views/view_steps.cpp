#include "views/view_steps.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <variant>

#include "core/entry_text.h"
#include "core/job.h"
#include "core/shell_state.h"
#include "hopvane/parser.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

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

void setAsideTypedText(shellState& s) {
  QTextDocument* current = s.inputEntry->document();
  QTextDocument* kept = s.typedDocument.data();
  // A view that follows another (HOPVANE's pings after its trace) keeps the
  // document set aside by the first.
  if (kept == current || (kept != nullptr && documentText(kept) != s.lastInput)) {
    if (kept != current) delete kept;
    kept = nullptr;
  }
  if (kept == nullptr && documentText(current) == s.lastInput) {
    kept = current;
    // Out of the entry's hands: it deletes a document it owns when another
    // takes its place.
    kept->setParent(s.parking);
  }
  s.typedDocument = kept;
  if (kept != current) {
    s.inputEntry->setPlainText(QString());
    return;
  }
  auto* empty = new QTextDocument(s.inputEntry);
  empty->setDocumentLayout(new QPlainTextDocumentLayout(empty));
  empty->setDefaultFont(kept->defaultFont());
  empty->setDefaultTextOption(kept->defaultTextOption());
  empty->setDocumentMargin(kept->documentMargin());
  s.inputEntry->setDocument(empty);
}

void restoreTypedText(shellState& s) {
  QTextDocument* kept = s.typedDocument.data();
  s.typedDocument = nullptr;
  QTextDocument* shown = s.inputEntry->document();
  if (kept == nullptr || kept == shown || documentText(kept) != s.lastInput) {
    if (kept != shown) delete kept;
    s.inputEntry->setPlainText(s.lastInput);
    return;
  }
  kept->setParent(s.inputEntry);
  s.inputEntry->setDocument(kept);
  if (shown->parent() == s.inputEntry) delete shown;
}

void showWorking(shellState& s) {
  emptyContent(s);
  setAsideTypedText(s);
  s.inputEntry->setPlaceholderText(kWorking);
  addToContent(s, s.inputEntry);
}

}  // namespace hopvane::shell
