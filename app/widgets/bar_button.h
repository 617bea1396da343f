// A push button as wide as its label plus a small padding, so that the twelve
// buttons of the main toolbar fit in the 980-unit window (Fusion would make
// every text button at least 80 px wide).
#pragma once

#include <QPushButton>

namespace hopvane::shell {

class barButton : public QPushButton {
  Q_OBJECT
 public:
  explicit barButton(const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace hopvane::shell
