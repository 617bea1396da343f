#include "widgets/tappable_entry.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QtMath>

namespace hopvane::shell {

QString placeHolderText1;
int minRowVisible = 0;

namespace {
QColor borderColor;

// The one local file a drop carries; empty for several files, a link or text.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return QString();
  const QList<QUrl> urls = data->urls();
  return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}
}  // namespace

tappableEntry::tappableEntry(const QString& text, QWidget* parent)
    : QPlainTextEdit(parent), originalText_(text) {
  // The base class would draw the placeholder with its tabs collapsed; the
  // welcome text is indented with tabs, so paintEvent draws it instead.
  QPalette own = palette();
  own.setColor(QPalette::PlaceholderText, Qt::transparent);
  setPalette(own);
  applyBorder();
}

void tappableEntry::setVisibleRows(int rows) {
  visibleRows_ = rows;
  updateGeometry();
  update();
}

void tappableEntry::setBorderColor(const QColor& color) {
  borderColor = color;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* entry = qobject_cast<tappableEntry*>(widget)) entry->applyBorder();
}

void tappableEntry::applyBorder() {
  if (!borderColor.isValid()) return;
  // A style sheet on the entry alone: an application-wide one would stop the
  // other widgets from following the palette.
  setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; }").arg(borderColor.name()));
}

QSize tappableEntry::minimumSizeHint() const {
  // Rows are as tall as the font, rounded up, as the text layout draws them.
  const int line = qCeil(QFontMetricsF(font()).height());
  const int margins = qCeil(2 * document()->documentMargin()) + 2 * frameWidth();
  return {QPlainTextEdit::minimumSizeHint().width(), visibleRows_ * line + margins};
}

QSize tappableEntry::sizeHint() const {
  return {QPlainTextEdit::sizeHint().width(), minimumSizeHint().height()};
}

void tappableEntry::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && placeholderText() == originalText_)
    setPlaceholderText(placeHolderText1);
  QPlainTextEdit::mousePressEvent(event);
}

void tappableEntry::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (!document()->isEmpty() || placeholderText().isEmpty()) return;
  QPainter painter(viewport());
  painter.setClipRect(event->rect());
  painter.setPen(QApplication::palette(this).color(QPalette::PlaceholderText));
  const int margin = int(document()->documentMargin());
  painter.drawText(QRectF(viewport()->rect()).adjusted(margin, margin, 0, 0),
                   Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, placeholderText());
}

std::unique_ptr<QMenu> tappableEntry::contextMenu() {
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  if (menuAdditions_) {
    menu->addSeparator();
    menuAdditions_(*menu);
  }
  return menu;
}

void tappableEntry::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu = contextMenu();
  menu->exec(event->globalPos());
}

void tappableEntry::pasteText(const QString& text) {
  QMimeData data;
  data.setText(text);
  insertFromMimeData(&data);
}

void tappableEntry::dragEnterEvent(QDragEnterEvent* event) {
  if (fileDrop_ && !droppedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragEnterEvent(event);
}

void tappableEntry::dragMoveEvent(QDragMoveEvent* event) {
  if (fileDrop_ && !droppedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragMoveEvent(event);
}

void tappableEntry::dropEvent(QDropEvent* event) {
  const QString path = fileDrop_ ? droppedFile(event->mimeData()) : QString();
  if (path.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  // The list goes where it is let go, as dragged text would.
  setTextCursor(cursorForPosition(event->position().toPoint()));
  event->acceptProposedAction();
  fileDrop_(path);
}

void tappableEntry::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QPlainTextEdit::changeEvent(event);
}

tappableEntry* newTappableEntry(const QString& text) {
  auto* entry = new tappableEntry(text);
  entry->setPlaceholderText(text);
  entry->setVisibleRows(minRowVisible);
  // Pasted log lines stay whole; a horizontal scroll bar shows the rest.
  entry->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab moves on to the toolbar; a pasted tab still arrives as typed.
  entry->setTabChangesFocus(true);
  entry->setAccessibleName(QStringLiteral("input"));
  entry->setAccessibleDescription(
      QStringLiteral("Text with host names and IPv4 addresses; the commands that write text "
                     "show their results here"));
  return entry;
}

}  // namespace hopvane::shell
