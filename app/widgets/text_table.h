// The result grid of the ping views: rows x cols cells of plain drawn text.
// One painted widget holds all cells, so a view of many grids updating every
// second costs one repaint per grid, not one widget per cell.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace hopvane::shell {

class textTable : public QWidget {
  Q_OBJECT
 public:
  textTable(int rows, int cols, QWidget* parent = nullptr);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cellCount() const { return static_cast<int>(cells_.size()); }

  // Cells are numbered row-major: 0 .. cols-1 form the first row.
  QString cellText(int index) const { return cells_.at(index).text; }
  QColor cellColor(int index) const { return cells_.at(index).color; }
  bool cellBold(int index) const { return cells_.at(index).bold; }
  Qt::Alignment cellAlignment() const { return Qt::AlignLeft | Qt::AlignVCenter; }
  void setCell(int index, const QString& text, const QColor& color);
  // Every cell's text emptied, colours kept.
  void clearTexts();
  // Makes the cells at least as wide as `text` from the start, so that a
  // grid whose texts are known in advance never asks for a new layout.
  void reserveWidth(const QString& text) { growWidest(textWidth(text)); }
  // Where a cell is drawn: equal columns share the width.
  QRectF cellRect(int index) const;

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override { return minimumSizeHint(); }

  // What a screen reader hears after the grid's name: asked for when read,
  // so that a grid updating every second costs nothing until then.
  void setStateText(std::function<QString()> stateText) { stateText_ = std::move(stateText); }
  QString stateText() const { return stateText_ ? stateText_() : QString(); }
  // Called with every new result: when the grid has the keyboard focus and
  // the kind of result changed (replies after losses, or the other way), a
  // screen reader hears the new state; otherwise it is left alone, so that
  // thousands of grids do not talk every second.
  void noteResultKind(int kind);

  // The colour a cell's text is drawn in: its own, or on a light background
  // where that is too faint to read, the same hue darker.
  QColor drawnColor(const QColor& color) const;

 signals:
  // A screen reader was told that the state changed (and hears it when
  // one runs; Qt sends nothing while none does).
  void stateAnnounced();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Up and Down move to the grid above or below.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct shownCell {
    QString text;
    QColor color;
    // Bold is asked for; the theme answers every style with its one regular face.
    bool bold = true;
  };
  int textWidth(const QString& text) const;
  void growWidest(int width);
  void announceState();

  const int rows_;
  const int cols_;
  std::vector<shownCell> cells_;
  // The widest text any cell has held: a grid keeps its width when it is
  // wiped and refilled, so a cell update relayouts the view only when this
  // grows, not at every wider text in a cell that was just emptied.
  int widest_ = 0;
  std::function<QString()> stateText_;
  std::optional<int> lastKind_;
};

// WCAG 2.x contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// An empty grid: every cell blank, white, left-aligned, bold.
textTable* createTable(int rows, int cols);

}  // namespace hopvane::shell
