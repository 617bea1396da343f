// What a live view tells when its targets go down or come back: the count
// in the window's title at once, the window asking for attention when a
// target goes down while it is not active, and a desktop notice per kind
// gathered for a moment, so that a gateway failing behind ten thousand
// targets is one notice. Lives as a child of the view's statistics: when
// the view goes (STOP/BACK), nothing more is told and the title is the
// window's own again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "hopvane/stats/alert_batch.h"
#include "hopvane/stats/up_down.h"

class QWidget;

namespace hopvane::shell {

class desktopNotifier;

class alertCenter : public QObject {
  Q_OBJECT
 public:
  alertCenter(QWidget* window, QObject* parent);
  ~alertCenter() override;

  // `target` (the view's key, shown as `name`) changed state.
  void changed(std::size_t target, const QString& name, const Transition& transition);

  // Off: no notices and no requests for attention; the title still counts.
  void setNoticesOn(bool on);
  bool noticesOn() const { return noticesOn_; }
  // The bell with each notice of targets down; off unless asked for.
  void setSoundOn(bool on) { soundOn_ = on; }

  // What rings the bell; QApplication::beep unless a test puts another.
  static std::function<void()>& bell();

  std::int64_t downNow() const { return gatherer_.DownNow(); }
  // Changes are being gathered for a notice still to come.
  bool gathering() const { return due_.isActive(); }

  // The window's title without the count: the title it had before.
  static QString baseTitle(const QString& title);

 private:
  void showDue();
  // The timer set for the gathered changes' notice, if any is due.
  void armForNextDue();
  void updateTitle();

  QPointer<QWidget> window_;
  QString baseTitle_;
  AlertGatherer gatherer_;
  QTimer due_;
  desktopNotifier* notifier_;
  bool noticesOn_ = true;
  bool soundOn_ = false;
};

}  // namespace hopvane::shell
