// The notice above a ping view's blocks while this computer's own trouble
// goes on: how many probes it could not send or whose replies it may have
// dropped in the last 10 s, and why. It goes 10 s after the trouble ends.
//
// It sits in the view's content among thousands of blocks, so a new text
// only repaints it: its height is its number of lines, and the view is laid
// out again only when that changes or the notice comes or goes. Its text is
// worked out at most every kRefreshMs, and set only when it changes.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "hopvane/probe_result.h"
#include "views/local_trouble.h"

namespace hopvane::shell {

class troubleNotice : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 250;
  explicit troubleNotice(QWidget* parent = nullptr);

  // A result of one of the view's probes, now.
  void note(probe::Fate fate, int error);
  // Brings the text up to `now`: shown with trouble, hidden without.
  void refreshAt(localTrouble::clock::time_point now);
  const QString& text() const { return text_; }

  // The theme's colours, as painted now.
  QColor textColor() const;
  QColor backgroundColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int lineCount() const;

  localTrouble trouble_;
  QString text_;
  QTimer refresh_;
};

}  // namespace hopvane::shell
