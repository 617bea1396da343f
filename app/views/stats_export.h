// The live views' statistics out of the window: copied as text, CSV or JSON,
// or saved to a file, from the view's context menu and from Ctrl+C (text;
// where text is selected, the selection as usual) and Ctrl+Shift+C (CSV).
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <string>

class QMenu;
class QObject;
class QWidget;

namespace hopvane::shell {

struct shellState;

enum class reportFormat { kText, kCsv, kJson };

// A view's report: the figures were copied when it was asked for; running
// it formats them, on any thread.
using reportWork = std::function<std::string()>;

// Runs the writer of a view's report that `format` asks for: text, unless
// CSV or JSON.
template <typename Text, typename Csv, typename Json>
std::string writeAs(reportFormat format, Text text, Csv csv, Json json) {
  switch (format) {
    case reportFormat::kCsv:
      return csv();
    case reportFormat::kJson:
      return json();
    case reportFormat::kText:
      break;
  }
  return text();
}

// What a view that keeps statistics offers (the view's data object).
class reportingView {
 public:
  virtual ~reportingView() = default;
  // GUI thread.
  virtual reportWork report(reportFormat format) const = 0;
  // The start of a file name for its reports: "hopvane-ping", "hopvane-trace".
  virtual QString reportName() const = 0;
};

// Runs `work` and hands its text to `done` on the GUI thread: at once for
// text and CSV, from a task of its own for JSON, whose histories take
// seconds to write at ten thousand targets. `done` is dropped when no task
// can be started.
void produceReport(reportWork work, reportFormat format, std::function<void(std::string)> done);

// Adds "Copy as text", "Copy as CSV", "Copy as JSON" and "Save as…" to menu.
void addExportActions(QMenu* menu, const reportingView& view, QWidget* dialogParent);

// Puts the view's report on the clipboard.
void copyReport(const reportingView& view, reportFormat format);

// Asks for a file and writes the view's report there, its format following
// the name's extension; a failure is said in a message box.
void saveReport(const reportingView& view, QWidget* dialogParent);
// Writes text to the file whole or not at all (a file of that name is
// replaced only once the new one is complete): an empty string when it is
// written, else why not.
QString writeReport(const std::string& text, const QString& fileName);
// The format a file name asks for: .txt, .csv, .json; another one or none: text.
reportFormat formatOfFile(const QString& fileName);
// The name a save dialog's answer stands for: a name without an extension
// takes the one of the filter chosen ("CSV (*.csv)" -> ".csv").
QString fileNameForFilter(const QString& fileName, const QString& selectedFilter);
// Reports larger than this are not put on the clipboard: converting and
// handing over hundreds of megabytes would hold the window up for seconds.
// The user is offered to save it instead.
inline constexpr std::size_t kClipboardLimit = std::size_t{32} << 20;

// The current view, if it keeps statistics.
const reportingView* currentReportingView(const shellState& s);

// Ctrl+C and Ctrl+Shift+C for the window's live views. Once, at start-up.
void installExportKeys(shellState& s);

}  // namespace hopvane::shell
