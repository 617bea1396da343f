// Labels pasted beside the targets, in a ping view: the block's tip and its
// description to screen readers carry them, the headers do not; the CSV's
// label column gives hostile ones back through a strict reader; Rename…
// (the real menu and dialog, driven from timers) changes the tip, the
// description, the alerts and the export. Alerts go to a stand-in
// notification service on a private session bus. The targets are quads
// with leading zeros, which nothing probes; the view's job is cancelled at
// once and the results come from the test.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "core/job.h"
#include "export_parsers.h"
#include "hopvane/names/format.h"
#include "notification_stand_in.h"
#include "shell_fixture.h"
#include "views/ping_stats.h"
#include "views/ping_view.h"
#include "views/stats_export.h"
#include "views/views.h"
#include "widgets/text_table.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;
using hopvane::probe::Fate;

namespace {

QString quad(int n) { return QStringLiteral("010.0.0.%1").arg(n); }

QString tipLines(const pingStats* stats, std::size_t index) {
  return stats->tipOfTarget(index)().lines.join(QLatin1Char('\n'));
}

QString description(const pingTarget& t) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(t.grid.data());
  return a ? a->text(QAccessible::Description) : QString();
}

// The records of the view's CSV and the index of its label column.
struct csvOfView {
  exporttest::CsvRecords records;
  std::size_t label = 0;
};

std::optional<csvOfView> csvOf(const pingStats* stats) {
  const auto records = exporttest::ParseCsv(stats->report(reportFormat::kCsv)());
  if (!records || records->empty() || records->front().back() != "label") return std::nullopt;
  return csvOfView{*records, records->front().size() - 1};
}

// The label field of a target's row, with the formula guard taken off.
QString csvLabel(const pingStats* stats, std::size_t index) {
  const auto csv = csvOf(stats);
  if (!csv || csv->records.size() <= index + 1) return QStringLiteral("<no csv>");
  const auto text = exporttest::CsvText(csv->records[index + 1][csv->label]);
  return text ? QString::fromStdString(*text) : QStringLiteral("<bad field>");
}

}  // namespace

class LabelsViewTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;
  std::unique_ptr<standInService> service_;

  // A ping view of `count` targets built from `pasted`, as ∞ PING shows them.
  pingStats* showTargets(const QString& pasted, int count) {
    stopAllJobs(*s);
    s->lastInput = pasted;
    buildResultBar(*s, s->buttons.stopBack);
    showPingFrame(*s);
    const hopvane::Resolution noName{"PTR record lookup timed out", false};
    std::vector<hopvane::TargetView> targets;
    for (int i = 1; i <= count; ++i)
      targets.push_back(hopvane::ViewOfTarget(quad(i).toStdString(), noName));
    const jobHandle job = newJob(*s);
    *s->running = true;
    showPingBlocks(*s, job, std::move(targets));
    job.cancel();
    auto* stats = qobject_cast<pingStats*>(s->viewData.data());
    if (stats == nullptr || stats->targets().size() != static_cast<std::size_t>(count))
      qFatal("the view has not one block per target");
    return stats;
  }

  static void record(pingStats* stats, std::size_t target, bool reply) {
    hopvane::probe::PingEvent event;
    event.target = target;
    event.roundTrip = reply ? 1'000'000 : 0;
    event.fate = reply ? Fate::kReply : Fate::kLost;
    stats->record(target, std::chrono::system_clock::now(), event);
  }

 private slots:
  void initTestCase() { HOPVANE_REQUIRE_SESSION_BUS(); }
  void init() {
    service_ = std::make_unique<standInService>();
    service_->capabilities << QStringLiteral("body-markup");
    QVERIFY(service_->start());
    s = startShell();
    QVERIFY(s);
  }
  void cleanup() {
    s.reset();
    service_.reset();
  }

  // The label of the pasted line is on the tip's first line and starts the
  // grid's description; a target without one has neither; the header and
  // the grid's name stay as specified.
  void tipAndDescriptionCarryTheLabel() {
    pingStats* stats = showTargets(
        QStringLiteral("010.0.0.1 core-sw1 # rack 4\n010.0.0.2\n| 010.0.0.3 | \u202Eevil |\n"), 3);
    const auto& t = stats->targets();
    QCOMPARE(t[0].label, QStringLiteral("core-sw1 rack 4"));
    QCOMPARE(stats->tipOfTarget(0)().lines.value(0), QStringLiteral("Label: core-sw1 rack 4"));
    QVERIFY2(description(t[0]).startsWith(QStringLiteral("Label: core-sw1 rack 4. last: ")),
             qPrintable(description(t[0])));
    QVERIFY(t[1].label.isEmpty());
    QVERIFY(!tipLines(stats, 1).contains(QStringLiteral("Label")));
    QVERIFY2(description(t[1]).startsWith(QStringLiteral("last: ")), qPrintable(description(t[1])));
    // The override is gone, the word kept.
    QCOMPARE(t[2].label, QStringLiteral("evil"));

    for (const pingTarget& target : t) {
      const auto* header = qobject_cast<QLabel*>(target.headerLabel.data());
      QVERIFY(header);
      QCOMPARE(header->text(), target.header);
      QCOMPARE(target.grid->accessibleName(), target.header);
      QVERIFY(!header->text().contains(QStringLiteral("core-sw1")));
    }
  }

  // Labels are whatever was pasted or typed: the CSV gives them back through
  // a strict RFC 4180 reader, cleaned, with the formula guard.
  void csvLabelColumnRoundTripsHostileLabels() {
    pingStats* stats = showTargets(QStringLiteral("010.0.0.1 =HYPERLINK(\"x\") # \u2066a\u2069\n"
                                                  "010.0.0.2 'quoted'\n010.0.0.3\n010.0.0.4\n"),
                                   4);
    stats->setLabel(2, QString::fromUtf8("say \"hi\",\r\nthen\x01 leave\xC2\x85"));
    stats->setLabel(3, QStringLiteral("-1+2"));
    const auto csv = csvOf(stats);
    QVERIFY(csv);
    QCOMPARE(csv->records.size(), std::size_t{5});
    QCOMPARE(csv->records[1][csv->label], std::string("'=HYPERLINK( x ) a"));
    const QStringList expected{QStringLiteral("=HYPERLINK( x ) a"), QStringLiteral("'quoted'"),
                               QStringLiteral("say \"hi\", then leave"), QStringLiteral("-1+2")};
    for (int i = 0; i < expected.size(); ++i) {
      QCOMPARE(stats->targets().at(i).label, expected[i]);
      QCOMPARE(csvLabel(stats, i), expected[i]);
    }
    // The JSON has it under the same name.
    const auto json = exporttest::ParseJson(stats->report(reportFormat::kJson)());
    QVERIFY(json);
    QCOMPARE(json->Find("targets")->items.at(2).Find("label")->text,
             std::string("say \"hi\", then leave"));
  }

  // Rename… from the block's context menu opens a dialog with the label;
  // what it takes shows in the tip, the description, the export and the
  // next alert; an empty one removes the label.
  void renameChangesTipExportAndAlerts() {
    pingStats* stats = showTargets(QStringLiteral("010.0.0.1 core-sw1\n010.0.0.2 printer\n"), 2);
    const pingTarget& second = stats->targets().at(1);
    QVERIFY(second.grid);
    s->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s->window));
    // The blocks are laid out once the window has shown.
    const auto pointOnSecond = [&] { return second.grid->mapTo(s->content, QPoint(4, 4)); };
    QTRY_COMPARE(stats->targetAt(s->content->childAt(pointOnSecond())),
                 std::optional<std::size_t>(1));

    const auto rename = [&](const QString& typed) -> QString {
      QString offered;
      bool sawRename = false;
      // The menu and then the dialog are modal: the timers work them.
      QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
          if (a->text() == QStringLiteral("Rename…")) action = a;
        sawRename = action != nullptr;
        QTimer::singleShot(0, [&] {
          auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
          QVERIFY(dialog);
          offered = dialog->textValue();
          dialog->setTextValue(typed);
          dialog->accept();
        });
        menu->close();
        if (action) action->trigger();
      });
      QWidget* content = s->content;
      const QPoint at = pointOnSecond();
      QContextMenuEvent request(QContextMenuEvent::Mouse, at, content->mapToGlobal(at));
      QApplication::sendEvent(content, &request);
      return sawRename ? offered : QStringLiteral("<no Rename…>");
    };

    QCOMPARE(rename(QStringLiteral("  Printer, 2nd floor <b>&  ")), QStringLiteral("printer"));
    QCOMPARE(second.label, QStringLiteral("Printer, 2nd floor <b>&"));
    QCOMPARE(stats->tipOfTarget(1)().lines.value(0),
             QStringLiteral("Label: Printer, 2nd floor <b>&"));
    QVERIFY(description(second).startsWith(QStringLiteral("Label: Printer, 2nd floor <b>&. ")));
    QCOMPARE(csvLabel(stats, 1), QStringLiteral("Printer, 2nd floor <b>&"));
    QCOMPARE(stats->targets().at(0).label, QStringLiteral("core-sw1"));  // the other block's stays

    // The notice names it with its label, escaped for a markup service.
    record(stats, 1, true);
    for (int i = 0; i < 5; ++i) record(stats, 1, false);
    QTRY_COMPARE(service_->calls.size(), 1);
    const QString body = service_->calls[0].body;
    QVERIFY2(body.startsWith(QStringLiteral("Printer, 2nd floor &lt;b&gt;&amp; (010.0.0.2) down")),
             qPrintable(body));

    QCOMPARE(rename(QString()), QStringLiteral("Printer, 2nd floor <b>&"));
    QVERIFY(second.label.isEmpty());
    QVERIFY(!tipLines(stats, 1).contains(QStringLiteral("Label")));
    QVERIFY(description(second).startsWith(QStringLiteral("last: ")));
    QCOMPARE(csvLabel(stats, 1), QString());
    for (int i = 0; i < 3; ++i) record(stats, 1, true);
    QTRY_COMPARE(service_->calls.size(), 2);
    QVERIFY2(service_->calls[1].body.startsWith(QStringLiteral("010.0.0.2 up after")),
             qPrintable(service_->calls[1].body));
  }
};

QTEST_MAIN(LabelsViewTest)
#include "labels_view_test.moc"
