/*
 * Brings a view's statistics to the clipboard or into a file, started by keys in the window or by
 * menu actions. The view first hands over a reportWork holding what it needs; produceReport() runs
 * it, on a task of its own for JSON, and passes the text to a callback on the GUI thread. A text
 * that reaches kClipboardLimit is offered as a file instead of being copied, and is written on a
 * task. The view or the parent window can go while a dialog is open or a task runs, so both are
 * held by pointers that turn null.
 */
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
#include <QRegularExpression>
#include <QTextEdit>

#include <cstring>
#include <memory>

#include "core/poster.h"
#include "core/shell_state.h"
#include "core/whole_file.h"
#include "hopvane/task.h"

namespace hopvane::shell {

namespace {

// Text selected where the keyboard is: Ctrl+C copies that, as everywhere.
bool hasSelection(const QWidget* w) {
  // The two text editors are unrelated classes and need a test each. A null w, when nothing has
  // the focus, fails every cast and gives false.
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w))
    return edit->textCursor().hasSelection();
  if (const auto* edit = qobject_cast<const QTextEdit*>(w))
    return edit->textCursor().hasSelection();
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->hasSelectedText();
  return false;
}

// Watches the whole application's events, so it must let through whatever it does not handle:
// false passes a key on, true keeps it from the widget. The window owns it, and the shell state
// must live as long.
class exportKeys : public QObject {
 public:
  explicit exportKeys(shellState& s) : QObject(s.window), s_(s) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    // The filter also sees events of objects that are not widgets. Dialogs are windows of their
    // own, so keys pressed in them are left alone.
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr || w->window() != s_.window) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy);
    // The modifiers must match exactly, so Ctrl+Shift+Alt+C is not taken.
    const bool csv =
        key->key() == Qt::Key_C && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!copy && !csv) return false;
    const reportingView* view = currentReportingView(s_);
    if (view == nullptr) return false;
    // Only plain copy gives way to selected text; the CSV key copies the report even then.
    if (copy && hasSelection(QApplication::focusWidget())) return false;
    copyReport(*view, copy ? reportFormat::kText : reportFormat::kCsv);
    return true;
  }

 private:
  shellState& s_;
};

}  // namespace

// For text and CSV, `done` has run before this returns; for JSON it can run long after, so it must
// not hold references to the caller's locals or to the view.
void produceReport(reportWork work, reportFormat format, std::function<void(std::string)> done) {
  if (format != reportFormat::kJson) {
    done(work());
    return;
  }
  // The task may drop the last reference: `done` goes on the GUI thread.
  auto finish = makeGuiOwned<std::function<void(std::string)>>(std::move(done));
  // Aimed at the application, not at a view or a dialog, so the result does not depend on either
  // still being open.
  const guiTarget app = bindToGui(qApp);
  StartTask([work = std::move(work), finish, app] {
    std::string text = work();
    guiPoster::instance().post(
        app, [finish, text = std::move(text)]() mutable { (*finish)(std::move(text)); });
  });
}

// Only the last suffix counts, in either case: "run.1.CSV" is CSV. No suffix, or one not known
// here, gives text.
reportFormat formatOfFile(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("csv")) return reportFormat::kCsv;
  if (suffix == QLatin1String("json")) return reportFormat::kJson;
  return reportFormat::kText;
}

// Adds the chosen filter's suffix to a name without one: "run" under "CSV (*.csv)" becomes
// "run.csv". "run.json" stays as it is under the same filter, and formatOfFile() then makes it
// JSON. An empty name, meaning cancelled, stays empty.
QString fileNameForFilter(const QString& fileName, const QString& selectedFilter) {
  if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
  static const QRegularExpression pattern(QStringLiteral("\\(\\*(\\.[A-Za-z0-9]+)\\)"));
  const QRegularExpressionMatch match = pattern.match(selectedFilter);
  return match.hasMatch() ? fileName + match.captured(1) : fileName;
}

// Gives back an empty string on success, else the reason to show. The bytes go out unconverted,
// and only a view of them is passed, so text must last through the call.
QString writeReport(const std::string& text, const QString& fileName) {
  return writeWholeFile(fileName, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

namespace {

const QString kSaveTitle = QStringLiteral("Save statistics");

// The view as a QObject, to know whether it still lives after a modal wait.
QPointer<QObject> lifeOf(const reportingView& view) {
  // The interface is not itself a QObject, so this casts across to the object behind it. For a
  // view that is none the pointer is null from the start, and callers treat the view as ended. The
  // const_cast serves only to watch it.
  return const_cast<QObject*>(dynamic_cast<const QObject*>(&view));
}

// Asks for the file a report goes to; empty when the user cancelled.
QString askFileName(QWidget* parent, const QString& suggested) {
  QString filter;
  const QString fileName = QFileDialog::getSaveFileName(
      parent, kSaveTitle, suggested,
      QStringLiteral("Text report (*.txt);;CSV (*.csv);;JSON (*.json)"), &filter);
  return fileNameForFilter(fileName, filter);
}

// Writes a report already made: a large one on a task of its own, so the
// window goes on drawing. A failure is said in a message box.
void writeInBackground(std::string text, const QString& fileName, QWidget* dialogParent) {
  // If the parent goes before a failure is known, this is null and the message box opens without a
  // parent.
  QPointer<QWidget> parent = dialogParent;
  auto said = [parent, fileName](const QString& failure) {
    if (!failure.isEmpty())
      QMessageBox::warning(parent, kSaveTitle,
                           QStringLiteral("Could not write %1: %2").arg(fileName, failure));
  };
  // A small text is written at once, on the calling thread.
  if (text.size() < kClipboardLimit) {
    said(writeReport(text, fileName));
    return;
  }
  const guiTarget app = bindToGui(qApp);
  // Shared, so that copying the task's function does not copy a large text.
  auto shared = std::make_shared<std::string>(std::move(text));
  const int failed = StartTask([shared, fileName, said, app] {
    QString failure = writeReport(*shared, fileName);
    // Back to the GUI thread, since a message box may not be opened from the task.
    guiPoster::instance().post(app, [said, failure] { said(failure); });
  });
  // The task did not start, so nothing was written; its error number is told like a failed write.
  if (failed != 0) said(QString::fromLocal8Bit(std::strerror(failed)));
}

// Offers to save a report too large for the clipboard.
void offerToSave(std::string text, const QString& name, QWidget* parent) {
  // The size is shown in whole units of 1048576 bytes, rounded down: 70000000 bytes read as 66 MB.
  const auto answer = QMessageBox::question(
      parent, QStringLiteral("Copy statistics"),
      QStringLiteral("The report is %1 MB, too large to copy. Save it to a file instead?")
          .arg(text.size() >> 20),
      QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save);
  if (answer != QMessageBox::Save) return;
  const QString fileName = askFileName(parent, name);
  if (!fileName.isEmpty()) writeInBackground(std::move(text), fileName, parent);
}

// Local time with the year first, so that a listing by name runs in time order.
QString suggestedName(const reportingView& view, const char* suffix) {
  return view.reportName() +
         QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss")) +
         QLatin1String(suffix);
}

}  // namespace

// The parent and the name are settled now, because the callback may run when the view is gone; it
// captures nothing of the view.
void copyReport(const reportingView& view, reportFormat format) {
  QPointer<QWidget> parent = QApplication::activeWindow();
  const QString name = suggestedName(view, ".json");
  produceReport(view.report(format), format, [parent, name](std::string text) {
    // The limit is in bytes of the UTF-8 text, and a text of exactly that size is already too
    // large.
    if (text.size() >= kClipboardLimit) {
      offerToSave(std::move(text), name, parent);
      return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(text));
  });
}

// The name is asked for first because its suffix decides the format. The figures are taken after
// the dialog closes, not when it opened.
void saveReport(const reportingView& view, QWidget* dialogParent) {
  // Taken before the dialog: afterwards the reference may point to a view that is gone, and only
  // this can tell.
  const QPointer<QObject> alive = lifeOf(view);
  const QString fileName = askFileName(dialogParent, suggestedName(view, ".txt"));
  if (fileName.isEmpty()) return;
  QPointer<QWidget> parent = dialogParent;
  // The view may have ended while the dialog was open.
  if (!alive) {
    QMessageBox::warning(parent, kSaveTitle,
                         QStringLiteral("The view has ended: nothing was saved."));
    return;
  }
  const reportFormat format = formatOfFile(fileName);
  produceReport(view.report(format), format, [fileName, parent](std::string text) {
    writeInBackground(std::move(text), fileName, parent);
  });
}

// The actions keep the view's address and make the report when triggered, so it shows the figures
// of that moment. The address is used only after alive has been tested.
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

// Null when there is no view, or when the current one makes no reports.
const reportingView* currentReportingView(const shellState& s) {
  return dynamic_cast<const reportingView*>(s.viewData.data());
}

// The filter's parent is the window, so it is deleted with it, and Qt then stops calling it.
void installExportKeys(shellState& s) { qApp->installEventFilter(new exportKeys(s)); }

}  // namespace hopvane::shell
