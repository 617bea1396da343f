// The input entry: a multi-line text entry whose long first placeholder (the
// welcome text) gives way to a short prompt on the first click into it.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>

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

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyBorder();

  const QString originalText_;
  int visibleRows_ = 1;
};

// An entry showing minRowVisible rows, with text as its first placeholder.
tappableEntry* newTappableEntry(const QString& text);

}  // namespace hopvane::shell
