/*
 * Sizes a push button to its label and fixes it there, so layouts neither stretch nor squeeze it.
 */
#include "widgets/bar_button.h"

#include <QFontMetrics>

namespace hopvane::shell {

namespace {
constexpr int kPadding = 8;  // on each side of the label
}

barButton::barButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
}

// A label 40 wide gives 56; the height stays the style's.
QSize barButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * kPadding, QPushButton::sizeHint().height()};
}

}  // namespace hopvane::shell
