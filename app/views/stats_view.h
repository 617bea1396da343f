// What the live views' statistics share: the tooltip of the item under the
// pointer, and a context menu that exports the figures. A view says what an
// item is and where it is; this class owns the tip and watches the widget
// the items are drawn in for tooltip and context-menu events.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

#include "hopvane/stats/ping_stats.h"
#include "views/stats_export.h"
#include "views/stats_tip.h"

class QMenu;
class QWidget;

namespace hopvane::shell {

class statsView : public QObject, public reportingView {
  Q_OBJECT
 public:
  ~statsView() override;

  WallTime started() const { return started_; }
  statsTip* tip() const { return tip_.data(); }

  // Opens the tip as hovering does, e.g. for the item that has the keyboard
  // focus: it shows what `source` gives, refreshed while open, near
  // `globalPos`; leaving `area` (global coordinates) closes it.
  void showTipFor(std::function<tipContent()> source, QPoint globalPos, QRect area);
  void hideTip();

 protected:
  // The statistics live as long as `owner`, and the tip is its window;
  // `watched` is where the items are drawn (the owner itself, or its viewport).
  statsView(QWidget* owner, QWidget* watched);

  // Shows the tip of the item at `pos` (the watched widget's coordinates);
  // false when there is none there.
  virtual bool showTipAt(QPoint pos, QPoint globalPos) = 0;
  // The context menu before the export actions are added.
  virtual std::unique_ptr<QMenu> contextMenuAt(QPoint pos) const;
  // Shows the tip of the item the keyboard is on (Ctrl+F1); false when
  // there is none.
  virtual bool showTipOfFocus() = 0;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* owner_;
  QWidget* watched_;
  WallTime started_;
  QPointer<statsTip> tip_;  // made at the first hover; goes with the statistics
};

}  // namespace hopvane::shell
