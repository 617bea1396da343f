// Reading an entry's text exactly as typed.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

namespace hopvane::shell {

// toPlainText() would turn a no-break space into a blank and so join what the
// user kept apart; only the document's paragraph breaks become line feeds.
inline QString entryText(const QPlainTextEdit* entry) {
  QString text = entry->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

}  // namespace hopvane::shell
