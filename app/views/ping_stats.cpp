/*
 * Keeps one statistics record for each pinged target and passes every probe result through it to
 * the alerts and to the notice about this computer's own trouble. add() must come first: it
 * returns the index by which record(), the labels, the tips and the menu find a target, and that
 * index stays good because targets are only ever appended. Widgets lead back to the same index, so
 * a pointer position or the keyboard focus can pick a block. Menus and dialogs let events run
 * while they are open, so code that continues after them checks first that the view still lives.
 */
#include "views/ping_stats.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <chrono>

#include "hopvane/names/labels.h"
#include "hopvane/stats/stats_export.h"
#include "views/alert_center.h"
#include "views/figure_lines.h"
#include "views/stats_tip.h"
#include "views/trouble_notice.h"
#include "widgets/vbox_center.h"

namespace hopvane::shell {

pingStats::pingStats(QWidget* content) : statsView(content, content), content_(content) {
  setObjectName(QStringLiteral("pingStats"));
}

std::size_t pingStats::add(QWidget* headerLabel, QWidget* grid, QString target, QString address,
                           QString header, bool alerting, QString label) {
  const std::size_t index = targets_.size();
  targets_.push_back({std::move(target), std::move(address), std::move(header), std::move(label),
                      headerLabel, grid, PingStats(std::chrono::system_clock::now()), alerting});
  // setAlertThresholds() reaches only the targets already there, so one added later takes the
  // current thresholds here.
  targets_.back().stats.SetAlertThresholds(thresholds_);
  // Both widgets lead to one index, so a hit on the header or on the grid finds the same target.
  byWidget_.insert(headerLabel, index);
  byWidget_.insert(grid, index);
  return index;
}

namespace {

// The time a result is filed under. sentAt counts nanoseconds from the clock's epoch, and 0 means
// it is not known: a loss with sentAt 5000000000 is filed at 5 s after the epoch, one with 0 at
// its arrival.
WallTime resultTime(WallTime arrived, const probe::PingEvent& event) {
  if (event.roundTrip > 0 || event.sentAt == 0) return arrived;
  return WallTime(
      std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(event.sentAt)));
}

}  // namespace

// The statistics come first, since they decide whether this result changes the target's state. An
// index that add() did not return makes at() throw.
void pingStats::record(std::size_t index, WallTime arrived, const probe::PingEvent& event) {
  pingTarget& t = targets_.at(index);
  // The clocks tell a suspend of the machine, which is no outage.
  const std::optional<Transition> change = t.stats.Add(
      resultTime(arrived, event), event.roundTrip, event.fate, event.error, SleepClocks::Read());
  // The statistics follow every target; alerting only decides whether a change is told.
  if (change && t.alerting) {
    if (!alerts_) {
      alerts_ = new alertCenter(content_->window(), this);
      // Switches set before the first alert are only stored in this object, so a new alert center
      // has to be given them.
      alerts_->setNoticesOn(noticesOn_);
      alerts_->setSoundOn(soundOn_);
    }
    alerts_->changed(index, alertName(t), *change);
  }
  // Replies and the network's own losses end here; only a probe not sent or a reply perhaps
  // dropped on this computer goes on to the notice.
  if (event.roundTrip > 0 ||
      (event.fate != probe::Fate::kNotSent && event.fate != probe::Fate::kMaybeDropped))
    return;
  if (!notice_) {
    // Above the blocks; hidden until it has something to say.
    notice_ = new troubleNotice(content_);
    // Without a vBoxCenter layout the notice is still a child of the content, but is given no
    // place above the blocks.
    if (auto* layout = dynamic_cast<vBoxCenter*>(content_->layout()))
      layout->insertWidget(0, notice_);
  }
  notice_->note(event.fate, event.error);
}

QString alertName(const pingTarget& t) {
  return QString::fromStdString(LabelledName(t.label.toStdString(), t.target.toStdString()));
}

// Alerts and exports read the label when they need it, so storing it is enough for them; an alert
// already raised got its name as it was then.
void pingStats::setLabel(std::size_t index, const QString& label) {
  targets_.at(index).label = QString::fromStdString(CleanLabel(label.toStdString()));
  // A tip open on the target shows it at its next refresh; the grid's
  // description is asked for when read.
  if (statsTip* shown = tip(); shown && shown->isVisible()) shown->refresh();
}

// Cancel leaves ok false and keeps the old label, while OK on an empty field removes it.
void pingStats::askLabel(std::size_t index) {
  const QPointer<pingStats> self(this);
  bool ok = false;
  const QString label = QInputDialog::getText(
      content_->window(), QStringLiteral("Rename"),
      QStringLiteral("Label of %1 (empty: none):").arg(targets_.at(index).target),
      QLineEdit::Normal, targets_.at(index).label, &ok);
  // The view can end while the dialog is open.
  if (ok && self) self->setLabel(index, label);
}

troubleNotice* pingStats::notice() const { return notice_.data(); }

alertCenter* pingStats::alerts() const { return alerts_.data(); }

// The clamped values are the ones kept, so the menu, the getter and targets added later agree with
// what the records use.
void pingStats::setAlertThresholds(AlertThresholds thresholds) {
  thresholds_ = thresholds.Clamped();
  for (pingTarget& t : targets_) t.stats.SetAlertThresholds(thresholds_);
}

// The choice is stored even while there is no alert center yet; record() hands it over when it
// makes one. setSoundOn() works the same way.
void pingStats::setNoticesOn(bool on) {
  noticesOn_ = on;
  if (alerts_) alerts_->setNoticesOn(on);
}

void pingStats::setSoundOn(bool on) {
  soundOn_ = on;
  if (alerts_) alerts_->setSoundOn(on);
}

// One row a target, in the order added, including targets without outages. It reads the live
// records, so it belongs on the thread that feeds them.
std::string pingStats::outagesCsv() const {
  std::vector<report::PingRow> rows;
  rows.reserve(targets_.size());
  for (const pingTarget& t : targets_) {
    report::PingRow row{t.target.toStdString(), t.address.toStdString(), t.stats.Summary(), {}};
    row.outages = t.stats.Outages().Kept();
    row.label = t.label.toStdString();
    rows.push_back(std::move(row));
  }
  return report::OutageCsv(rows);
}

// The caller owns the menu. The method is const but its actions change the view, hence the
// const_cast; they run later, so each tests self before using it.
std::unique_ptr<QMenu> pingStats::contextMenuAt(QPoint pos) const {
  auto menu = std::make_unique<QMenu>();
  // The view can end while the menu or a dialog of it is open.
  const QPointer<pingStats> self(const_cast<pingStats*>(this));
  // The block under the pointer, or the one with the focus (Shift+F10).
  std::optional<std::size_t> block = targetAt(content_->childAt(pos));
  if (!block) block = targetAt(QApplication::focusWidget());
  // Over a ruler or empty space, with no block focused either, there is nothing to rename and the
  // entry is left out.
  if (block) {
    menu->addAction(QStringLiteral("Rename…"), [self, index = *block] {
      if (self) self->askLabel(index);
    });
    menu->addSeparator();
  }
  QAction* notices = menu->addAction(QStringLiteral("Alerts"));
  notices->setCheckable(true);
  // Set before the signal is connected, so that showing the present state does not count as a
  // change. The sound entry below does likewise.
  notices->setChecked(noticesOn_);
  QObject::connect(notices, &QAction::toggled, [self](bool on) {
    if (self) self->setNoticesOn(on);
  });
  QAction* sound = menu->addAction(QStringLiteral("Sound with alerts"));
  sound->setCheckable(true);
  sound->setChecked(soundOn_);
  QObject::connect(sound, &QAction::toggled, [self](bool on) {
    if (self) self->setSoundOn(on);
  });
  // Makes the action for either threshold: true asks for losses, false for replies.
  const auto askThreshold = [self](bool down) {
    return [self, down] {
      if (!self) return;
      const AlertThresholds now = self->thresholds_;
      bool ok = false;
      const int value = QInputDialog::getInt(
          self->content_->window(), QStringLiteral("Alerts"),
          down ? QStringLiteral("Down after this many losses in a row:")
               : QStringLiteral("Up again after this many replies in a row:"),
          down ? now.down : now.up, AlertThresholds::kMin, AlertThresholds::kMax, 1, &ok);
      if (!ok || !self) return;
      // Read again after the dialog, so that only the number asked for changes. With down 3 and up
      // 2, entering 5 for down stores 5 and 2, and a change made to up meanwhile is kept.
      AlertThresholds next = self->thresholds_;
      (down ? next.down : next.up) = value;
      self->setAlertThresholds(next);
    };
  };
  menu->addAction(QStringLiteral("Down after %1 losses…").arg(thresholds_.down),
                  askThreshold(true));
  menu->addAction(QStringLiteral("Up after %1 replies…").arg(thresholds_.up), askThreshold(false));
  menu->addAction(QStringLiteral("Copy outages as CSV"), [self] {
    if (self) QApplication::clipboard()->setText(QString::fromStdString(self->outagesCsv()));
  });
  menu->addSeparator();
  return menu;
}

// The climb ends at a direct child of the content or at null. A null w, the content itself and
// widgets outside it all end at null, which is not in the table; a ruler is a direct child but was
// never added, so it gives nullopt too.
std::optional<std::size_t> pingStats::targetAt(const QWidget* w) const {
  // Up to the content's direct child: that is what a block is made of.
  while (w && w->parentWidget() != content_) w = w->parentWidget();
  const auto found = byWidget_.constFind(w);
  if (found == byWidget_.constEnd()) return std::nullopt;
  return *found;
}

// The rectangle around both widgets in global coordinates, so it is right however far the view is
// scrolled. A header of 300x20 at (100, 200) over a grid of 300x40 at (100, 220) gives 300x60 at
// (100, 200). A deleted widget is skipped; with both gone the result is empty.
QRect pingStats::blockOnScreen(std::size_t index) const {
  const pingTarget& t = targets_.at(index);
  QRect block;
  for (const QWidget* w : {t.headerLabel.data(), t.grid.data()})
    if (w) block |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  return block;
}

// Works in two halves: the copying happens here, beside record(), and the returned function uses
// only its own copies, so it can run on another thread and after the view has ended.
reportWork pingStats::report(reportFormat format) const {
  // Figures and raw histories (4 bytes a probe) copied now; the histories are
  // spelled out, and everything written, wherever the work runs.
  struct snapshot {
    report::PingRow row;
    std::optional<ProbeHistory> history;
    std::optional<MinuteHistory> minutes;
  };
  std::vector<snapshot> rows;
  rows.reserve(targets_.size());
  for (const pingTarget& t : targets_) {
    // Only JSON carries the histories, so the other formats are spared the copy.
    rows.push_back(
        {{t.target.toStdString(), t.address.toStdString(), t.stats.Summary(), {}},
         format == reportFormat::kJson ? std::optional(t.stats.History()) : std::nullopt,
         format == reportFormat::kJson ? std::optional(t.stats.Minutes()) : std::nullopt});
    rows.back().row.outages = t.stats.Outages().Kept();
    rows.back().row.label = t.label.toStdString();
  }
  // The span ends when the report is asked for, matching the copied figures, not when it is
  // written.
  const report::Span span{started(), std::chrono::system_clock::now()};
  // The work moves its rows out as it goes, so it can be run only once.
  return [rows = std::move(rows), span, format]() mutable {
    std::vector<report::PingRow> ready;
    ready.reserve(rows.size());
    for (snapshot& r : rows) {
      if (r.history) r.row.history = r.history->Samples();
      if (r.minutes) r.row.minutes = r.minutes->Buckets();
      ready.push_back(std::move(r.row));
    }
    return writeAs(
        format, [&] { return report::PingText(ready, span); },
        [&] { return report::PingCsv(ready); }, [&] { return report::PingJson(ready, span); });
  };
}

namespace {
constexpr std::size_t kTipOutages = 3;  // the latest, listed under the figures
}  // namespace

// Builds everything from its arguments, without a pingStats. The label's line comes before the
// figures and is left out when the label is empty.
tipContent pingTipContent(const QString& header, const PingStats& stats, WallTime now,
                          const QString& label) {
  tipContent c;
  c.title = header;
  if (!label.isEmpty()) c.lines << QStringLiteral("Label: ") + label;
  c.lines << pingFigureLines(stats.Summary());
  c.lines << outageListLines(stats.Outages().Latest(kTipOutages));
  c.graph = true;
  c.history = stats.History().Samples();
  c.now = now;
  c.strip = stripOf(stats.Minutes());
  return c;
}

// Looks the target up at each call, so a refreshed tip shows new figures and a new label. It holds
// a plain pointer to this object and must not be called after the view has ended.
std::function<tipContent()> pingStats::tipOfTarget(std::size_t index) const {
  return [this, index] {
    const pingTarget& t = targets_.at(index);
    return pingTipContent(t.header, t.stats, std::chrono::system_clock::now(), t.label);
  };
}

// False means that no block lies under pos and no tip was opened.
bool pingStats::showTipAt(QPoint pos, QPoint globalPos) {
  const std::optional<std::size_t> index = targetAt(content_->childAt(pos));
  if (!index) return false;
  showTipOfTarget(*index, globalPos);
  return true;
}

bool pingStats::showTipOfFocus() {
  const std::optional<std::size_t> index = targetAt(QApplication::focusWidget());
  if (!index) return false;
  // Below the block, where a tooltip of its grid would open.
  showTipOfTarget(*index, blockOnScreen(*index).bottomLeft());
  return true;
}

void pingStats::showTipOfTarget(std::size_t index, QPoint globalPos) {
  showTipFor(tipOfTarget(index), globalPos, blockOnScreen(index));
}

}  // namespace hopvane::shell
