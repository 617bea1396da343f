// The live views' statistics out of the window: copied as text, CSV or JSON,
// or saved to a file, from the view's context menu and from Ctrl+C (text;
// where text is selected, the selection as usual) and Ctrl+Shift+C (CSV).
#pragma once

#include <QString>

#include <functional>
#include <string>

class QMenu;
class QObject;
class QWidget;

namespace hopvane::shell {

struct shellState;

enum class reportFormat { kText, kCsv, kJson };

// A view's report in one format, as its statistics stand now.
using viewReport = std::function<std::string(reportFormat)>;

// What a view that keeps statistics offers (the view's data object).
class reportingView {
 public:
  virtual ~reportingView() = default;
  virtual std::string report(reportFormat format) const = 0;
  // The start of a file name for its reports: "hopvane-ping", "hopvane-trace".
  virtual QString reportName() const = 0;
};

// Adds "Copy as text", "Copy as CSV", "Copy as JSON" and "Save as…" to menu.
void addExportActions(QMenu* menu, const reportingView& view, QWidget* dialogParent);

// Puts the report on the clipboard.
void copyReport(const viewReport& report, reportFormat format);

// Asks for a file and writes the report there (saveReportTo).
void saveReport(const viewReport& report, const QString& name, QWidget* dialogParent);
// Writes the report, its format following the file name's extension (.txt,
// .csv, .json; another one or none: text). An empty string when it is
// written, else why not.
QString saveReportTo(const viewReport& report, const QString& fileName);
reportFormat formatOfFile(const QString& fileName);

// The current view, if it keeps statistics.
const reportingView* currentReportingView(const shellState& s);

// Ctrl+C and Ctrl+Shift+C for the window's live views. Once, at start-up.
void installExportKeys(shellState& s);

}  // namespace hopvane::shell
