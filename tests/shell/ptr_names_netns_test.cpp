// Hostile reverse names from the test network's DNS server, in ∞ PING
// headers and TRACE hop lines. Runs inside tests/netns/testnet.sh: its
// header lists the 198.18.2.0/24 records.
//
// Harmless means: glibc refuses a reverse name with bytes outside host-name
// syntax, and the views then show the bare address; the names it passes are
// shown exactly, as text (headers are plain-text labels, hop lines live in a
// plain-text entry), never interpreted as markup; nothing crashes.
#include <QLabel>
#include <QTest>

#include "netns_shell_test.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
const QString kLongest = QString(63, 'a') + '.' + QString(63, 'b') + '.' + QString(63, 'c') + '.' +
                         QString(53, 'd') + ".example";

struct ptrCase {
  const char* record;  // as configured in testnet.sh
  QString address;
  QString shown;  // the reverse name the views show; "" for none
};

const QList<ptrCase> kCases = {
    {"escaped control bytes", "198.18.2.1", ""},
    {"raw control bytes", "198.18.2.2", ""},
    {"escaped dot inside a label", "198.18.2.3", ""},
    {"blank", "198.18.2.4", ""},
    {"markup and an entity", "198.18.2.5", ""},
    {"leading hyphen, underscore, format directives", "198.18.2.6", ""},
    {"253 characters, 63-character labels", "198.18.2.7", kLongest},
    {"non-ASCII (the server sends its punycode)", "198.18.2.8", "xn--caf-dma.odd.example"},
    {"escaped NUL", "198.18.2.9", ""},
    {"escaped byte 255", "198.18.2.10", ""},
    {"backslash", "198.18.2.11", ""},
    {"a dotted quad as labels", "198.18.2.12", "192.0.2.77.odd.example"},
    {"upper case (the server lowers it)", "198.18.2.13", "upper.mixed.example"},
};

QString headerOf(const ptrCase& c) {
  return pingHeader(c.address, c.shown.isEmpty() ? c.address : c.shown);
}
}  // namespace

class PtrNamesNetnsTest : public netnsShellTest {
  Q_OBJECT

 private slots:
  void pingHeadersShowNamesAsText() {
    QStringList addresses;
    for (const ptrCase& c : kCases) addresses << c.address;
    s->inputEntry->setPlainText(addresses.join(' '));
    tap(s->buttons.ping);

    QList<QLabel*> headers;
    QList<textTable*> grids;
    for (QWidget* w : contentWidgets(*s)) {
      if (auto* label = qobject_cast<QLabel*>(w)) {
        // Every label, ruler included, is plain text: no name is read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (label->text().startsWith("Pinging ")) headers << label;
      } else if (auto* grid = qobject_cast<textTable*>(w)) {
        grids << grid;
      }
    }
    QCOMPARE(headers.size(), kCases.size());
    QCOMPARE(grids.size(), kCases.size());
    for (qsizetype i = 0; i < kCases.size(); ++i) {
      QVERIFY2(headers[i]->text() == headerOf(kCases[i]),
               qPrintable(QStringLiteral("%1: %2").arg(kCases[i].record, headers[i]->text())));
      for (const QChar ch : headers[i]->text()) QVERIFY(ch.isPrint());
    }
    // The names change nothing about the pings: every host answers.
    for (textTable* grid : grids)
      QTRY_COMPARE_WITH_TIMEOUT(grid->cellText(0), QStringLiteral("   !"), kTraceTimeoutMs);
    s->window->repaint();
  }

  void traceHopLinesShowNamesAsText_data() {
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < kCases.size(); ++i)
      if (!kCases[i].shown.isEmpty() || i == 1) QTest::newRow(kCases[i].record) << int(i);
  }

  // dst answers for the whole range: the last hop is the target, with its name.
  void traceHopLinesShowNamesAsText() {
    QFETCH(int, index);
    const ptrCase& c = kCases[index];
    s->inputEntry->setPlainText(c.address);
    tap(s->buttons.trace);
    const QString second = c.shown.isEmpty() ? c.address : c.shown;
    const QString head = traceHeader(c.address, second);
    const auto lines = [&] { return hopLines(s->inputEntry, head); };
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 4, kTraceTimeoutMs);
    const QString host =
        c.shown.isEmpty() ? c.address : QStringLiteral("%1 [%2]").arg(c.shown, c.address);
    const QString last = lines().value(3);
    QVERIFY2(last.startsWith(" 4\t") && lineEndsWithHost(last, host), qPrintable(last));
    // The path before it is the usual one.
    QVERIFY2(lineEndsWithHost(lines().value(0), kPathHosts[0]), qPrintable(lines().value(0)));
  }
};

QTEST_MAIN(PtrNamesNetnsTest)
#include "ptr_names_netns_test.moc"
