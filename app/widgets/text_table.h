// The result grid of the ping views: rows x cols cells of plain drawn text.
// One painted widget holds all cells, so a view of many grids updating every
// second costs one repaint per grid, not one widget per cell.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct shownCell {
    QString text;
    QColor color;
    // Bold is asked for; the theme answers every style with its one regular face.
    bool bold = true;
  };
  int textWidth(const QString& text) const;
  void growWidest(int width);

  const int rows_;
  const int cols_;
  std::vector<shownCell> cells_;
  // The widest text any cell has held: a grid keeps its width when it is
  // wiped and refilled, so a cell update relayouts the view only when this
  // grows, not at every wider text in a cell that was just emptied.
  int widest_ = 0;
};

// An empty grid: every cell blank, white, left-aligned, bold.
textTable* createTable(int rows, int cols);

}  // namespace hopvane::shell
