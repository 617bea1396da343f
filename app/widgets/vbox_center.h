// The content container's layout: objects stacked top-down at full width and
// their minimum heights. Room left at the bottom stays empty; a stack taller
// than its container runs past the lower edge (the ping views scroll it).
#pragma once

#include <QLayout>
#include <QList>

namespace hopvane::shell {

class vBoxCenter : public QLayout {
 public:
  explicit vBoxCenter(float verticalGap = 0, QWidget* parent = nullptr);
  ~vBoxCenter() override;

  float verticalGap() const { return verticalGap_; }

  void addItem(QLayoutItem* item) override;
  // `widget` at `index` of the stack (at its end when out of range).
  void insertWidget(int index, QWidget* widget);
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  void setGeometry(const QRect& rect) override;
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

 private:
  float verticalGap_;
  QList<QLayoutItem*> items_;
};

}  // namespace hopvane::shell
