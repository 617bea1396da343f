/*
 * Carries a live view's statistics to the clipboard or a file, on a menu action or a key press.
 * Both routes wrap the view in a viewReport closure that builds the text only when called, so the
 * figures are those of the moment of copying or saving. The key filter looks up the current view
 * at each press, while menu actions keep the view they were made for. An ended view yields an
 * empty string, which saving reports as a failure.
 */
#include "statsexport.h"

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

#include "shellstate.h"

namespace hopvane::shell {

namespace {

// The current view's report for its lifetime only: a menu or a dialog that
// outlives the view reports nothing.
viewReport reportOf(const reportingView& view) {
  // The cast crosses from the interface to the QObject side of the same object, giving a QPointer
  // that turns null when the view is destroyed; the captured reference is used only while it is
  // set. A view that is no QObject would report nothing.
  QPointer<QObject> alive = const_cast<QObject*>(dynamic_cast<const QObject*>(&view));
  return [alive, &view](reportFormat format) {
    return alive ? view.report(format) : std::string();
  };
}

// Text selected where the keyboard is: Ctrl+C copies that, as everywhere.
bool hasSelection(const QWidget* w) {
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w)) return edit->textCursor().hasSelection();
  if (const auto* edit = qobject_cast<const QTextEdit*>(w)) return edit->textCursor().hasSelection();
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
    // The filter sits on the application, so it also sees keys meant for dialogs and for objects
    // that are no widgets; those pass through.
    if (w == nullptr || w->window() != s_.window) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy);
    const bool csv = key->key() == Qt::Key_C &&
                     key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!copy && !csv) return false;
    const reportingView* view = currentReportingView(s_);
    if (view == nullptr) return false;
    // Returning false leaves the key to the focused editor, which copies its own selection;
    // Ctrl+Shift+C skips this test.
    if (copy && hasSelection(QApplication::focusWidget())) return false;
    copyReport(reportOf(*view), copy ? reportFormat::kText : reportFormat::kCsv);
    return true;
  }

 private:
  shellState& s_;
};

}  // namespace

reportFormat formatOfFile(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("csv")) return reportFormat::kCsv;
  if (suffix == QLatin1String("json")) return reportFormat::kJson;
  return reportFormat::kText;
}

void copyReport(const viewReport& report, reportFormat format) {
  QApplication::clipboard()->setText(QString::fromStdString(report(format)));
}

QString saveReportTo(const viewReport& report, const QString& fileName) {
  // Taken before the file is opened, since Truncate would empty an existing file even when the
  // view has ended.
  const std::string text = report(formatOfFile(fileName));
  if (text.empty()) return QStringLiteral("the view has ended");
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
    return file.errorString();
  // QFile buffers writes, so a full disk may show only here.
  if (!file.flush()) return file.errorString();
  return {};
}

void saveReport(const viewReport& report, const QString& name, QWidget* dialogParent) {
  const QString suggested =
      name + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss")) +
      QStringLiteral(".txt");
  const QString fileName = QFileDialog::getSaveFileName(
      dialogParent, QStringLiteral("Save statistics"), suggested,
      QStringLiteral("Text report (*.txt);;CSV (*.csv);;JSON (*.json)"));
  if (fileName.isEmpty()) return;
  if (const QString failure = saveReportTo(report, fileName); !failure.isEmpty())
    QMessageBox::warning(dialogParent, QStringLiteral("Save statistics"),
                         QStringLiteral("Could not write %1: %2").arg(fileName, failure));
}

void addExportActions(QMenu* menu, const reportingView& view, QWidget* dialogParent) {
  const viewReport report = reportOf(view);
  const QString name = view.reportName();
  // Guarded, as the action may fire after the widget is gone; the dialog then has no parent.
  QPointer<QWidget> parent = dialogParent;
  menu->addAction(QStringLiteral("Copy as text"), [report] { copyReport(report, reportFormat::kText); });
  menu->addAction(QStringLiteral("Copy as CSV"), [report] { copyReport(report, reportFormat::kCsv); });
  menu->addAction(QStringLiteral("Copy as JSON"), [report] { copyReport(report, reportFormat::kJson); });
  menu->addAction(QStringLiteral("Save as…"), [report, name, parent] { saveReport(report, name, parent); });
}

const reportingView* currentReportingView(const shellState& s) {
  return dynamic_cast<const reportingView*>(s.viewData.data());
}

// The window owns the filter, so it goes when the window does.
void installExportKeys(shellState& s) { qApp->installEventFilter(new exportKeys(s)); }

}  // namespace hopvane::shell
