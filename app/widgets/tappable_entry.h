// The input entry: a multi-line text entry whose long first placeholder (the
// welcome text) gives way to a short prompt on the first click into it.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace hopvane::shell {

// Set once at start-up, before the first entry is created.
extern QString placeHolderText1;
extern int minRowVisible;

class tappableEntry : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit tappableEntry(const QString& text, QWidget* parent = nullptr);

  const QString& originalText() const { return originalText_; }
  int visibleRows() const { return visibleRows_; }
  void setVisibleRows(int rows);

  // The frame colour of every entry; the theme sets it at each switch.
  static void setBorderColor(const QColor& color);

  // What an entry adds to its own: items at the end of its context menu,
  // and what becomes of a single local file dropped on it (without, the
  // drop is the text edit's own). The input entry gets the lists from
  // start-up; the trace views' output entries get nothing.
  void setMenuAdditions(std::function<void(QMenu&)> add) { menuAdditions_ = std::move(add); }
  void setFileDrop(std::function<void(const QString& path)> open) { fileDrop_ = std::move(open); }
  bool takesFileDrops() const { return bool(fileDrop_); }

  // The context menu as a right click or the Menu key opens it.
  std::unique_ptr<QMenu> contextMenu();

  // text inserted as a paste of it would be: over the selection, at the
  // cursor, one step to undo.
  void pasteText(const QString& text);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void applyBorder();

  const QString originalText_;
  int visibleRows_ = 1;
  std::function<void(QMenu&)> menuAdditions_;
  std::function<void(const QString&)> fileDrop_;
};

// An entry showing minRowVisible rows, with text as its first placeholder.
tappableEntry* newTappableEntry(const QString& text);

}  // namespace hopvane::shell
