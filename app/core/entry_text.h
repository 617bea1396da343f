// Reading an entry's text exactly as typed.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

namespace hopvane::shell {

// toPlainText() would turn a no-break space into a blank and so join what the
// user kept apart; only the document's paragraph breaks become line feeds.
inline QString documentText(const QTextDocument* document) {
  QString text = document->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

inline QString entryText(const QPlainTextEdit* entry) { return documentText(entry->document()); }

}  // namespace hopvane::shell
