#include "views/stats_export.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "core/poster.h"
#include "core/shell_state.h"
#include "hopvane/task.h"

namespace hopvane::shell {

namespace {

// Text selected where the keyboard is: Ctrl+C copies that, as everywhere.
bool hasSelection(const QWidget* w) {
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w))
    return edit->textCursor().hasSelection();
  if (const auto* edit = qobject_cast<const QTextEdit*>(w))
    return edit->textCursor().hasSelection();
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->hasSelectedText();
  return false;
}

class exportKeys : public QObject {
 public:
  explicit exportKeys(shellState& s) : QObject(s.window), s_(s) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr || w->window() != s_.window) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy);
    const bool csv =
        key->key() == Qt::Key_C && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!copy && !csv) return false;
    const reportingView* view = currentReportingView(s_);
    if (view == nullptr) return false;
    if (copy && hasSelection(QApplication::focusWidget())) return false;
    copyReport(*view, copy ? reportFormat::kText : reportFormat::kCsv);
    return true;
  }

 private:
  shellState& s_;
};

}  // namespace

void produceReport(reportWork work, reportFormat format, std::function<void(std::string)> done) {
  if (format != reportFormat::kJson) {
    done(work());
    return;
  }
  // The task may drop the last reference: `done` goes on the GUI thread.
  auto finish = makeGuiOwned<std::function<void(std::string)>>(std::move(done));
  const guiTarget app = bindToGui(qApp);
  StartTask([work = std::move(work), finish, app] {
    std::string text = work();
    guiPoster::instance().post(
        app, [finish, text = std::move(text)]() mutable { (*finish)(std::move(text)); });
  });
}

reportFormat formatOfFile(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("csv")) return reportFormat::kCsv;
  if (suffix == QLatin1String("json")) return reportFormat::kJson;
  return reportFormat::kText;
}

void copyReport(const reportingView& view, reportFormat format) {
  produceReport(view.report(format), format, [](std::string text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
  });
}

QString writeReport(const std::string& text, const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
    return file.errorString();
  if (!file.flush()) return file.errorString();
  return {};
}

namespace {
// The view as a QObject, to know whether it still lives after a modal wait.
QPointer<QObject> lifeOf(const reportingView& view) {
  return const_cast<QObject*>(dynamic_cast<const QObject*>(&view));
}
}  // namespace

void saveReport(const reportingView& view, QWidget* dialogParent) {
  const QPointer<QObject> alive = lifeOf(view);
  const QString suggested =
      view.reportName() +
      QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss")) +
      QStringLiteral(".txt");
  const QString fileName = QFileDialog::getSaveFileName(
      dialogParent, QStringLiteral("Save statistics"), suggested,
      QStringLiteral("Text report (*.txt);;CSV (*.csv);;JSON (*.json)"));
  if (fileName.isEmpty()) return;
  QPointer<QWidget> parent = dialogParent;
  // The view may have ended while the dialog was open.
  if (!alive) {
    QMessageBox::warning(parent, QStringLiteral("Save statistics"),
                         QStringLiteral("The view has ended: nothing was saved."));
    return;
  }
  const reportFormat format = formatOfFile(fileName);
  produceReport(view.report(format), format, [fileName, parent](std::string text) {
    if (const QString failure = writeReport(text, fileName); !failure.isEmpty())
      QMessageBox::warning(parent, QStringLiteral("Save statistics"),
                           QStringLiteral("Could not write %1: %2").arg(fileName, failure));
  });
}

void addExportActions(QMenu* menu, const reportingView& view, QWidget* dialogParent) {
  // A view can end while its menu is open (HOPVANE moves on to its pings):
  // then its actions do nothing.
  const reportingView* v = &view;
  const QPointer<QObject> alive = lifeOf(view);
  QPointer<QWidget> parent = dialogParent;
  auto copy = [v, alive](reportFormat format) {
    return [v, alive, format] {
      if (alive) copyReport(*v, format);
    };
  };
  menu->addAction(QStringLiteral("Copy as text"), copy(reportFormat::kText));
  menu->addAction(QStringLiteral("Copy as CSV"), copy(reportFormat::kCsv));
  menu->addAction(QStringLiteral("Copy as JSON"), copy(reportFormat::kJson));
  menu->addAction(QStringLiteral("Save as…"), [v, alive, parent] {
    if (alive) saveReport(*v, parent);
  });
}

const reportingView* currentReportingView(const shellState& s) {
  return dynamic_cast<const reportingView*>(s.viewData.data());
}

void installExportKeys(shellState& s) { qApp->installEventFilter(new exportKeys(s)); }

}  // namespace hopvane::shell
