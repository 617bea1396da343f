// A multi-megabyte paste of invalid UTF-8, NUL bytes and very long lines
// through every command that reads the input. Runs inside
// tests/netns/testnet.sh: the few targets the paste yields are test-network
// addresses, and every other name is NXDOMAIN at once.
//
// The paste is bounded in targets on purpose: four 1 MiB lines without a
// blank are four words, so ∞ PING starts a handful of ping tasks rather than
// tens of thousands; the bulk is noise the parser and the views must carry.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "netns_shell_test.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
constexpr int kLineBytes = 1 << 20;

// Resident memory of this process in KiB, from /proc/self/status.
long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Bytes with no blank and no digit: invalid UTF-8 (lone continuation bytes,
// truncated sequences, an encoded surrogate), NUL, markup and entity text.
constexpr char kNoiseBytes[] = "\xff\xfe\x00\xc3(\x80\xe2\x82<b>&amp;\xed\xa0\x80%x-\x01\x1b[m\x7f";
const QByteArray kNoise(kNoiseBytes, sizeof kNoiseBytes - 1);  // the terminating NUL left out

QByteArray noiseLine(const QByteArray& middle) {
  QByteArray line;
  line.reserve(kLineBytes + middle.size() + 1);
  while (line.size() < kLineBytes / 2) line += kNoise;
  line += middle;
  while (line.size() < kLineBytes) line += kNoise;
  return line + '\n';
}

// About 4 MiB: three long words holding a test-network address each, one
// long word without any (a name of a mebibyte), and short hostile words.
QString hostilePaste() {
  QByteArray paste;
  paste += noiseLine("198.18.0.1");
  paste += noiseLine("198.18.0.2");
  paste += noiseLine(QByteArray());
  paste += noiseLine("192.0.2.1");
  static constexpr char kOddWords[] =
      "bad\0name.example \xc0\xaf.example \r\n\t\x0b\x0c nosuch.alpha.invalid\n";
  paste += QByteArray(kOddWords, sizeof kOddWords - 1);
  return QString::fromUtf8(paste);
}
}  // namespace

class HostilePasteNetnsTest : public netnsShellTest {
  Q_OBJECT

 private slots:
  void everyCommand_data() {
    QTest::addColumn<QString>("command");
    for (const char* name :
         {"DOMAIN/IP PARSER", "DNS/PTR", "DNS/PTR to IP", "∞ PING", "TRACE", "HOPVANE", "∞ TRACE"})
      QTest::newRow(name) << QString::fromUtf8(name);
  }

  void everyCommand() {
    QFETCH(QString, command);
    const QMap<QString, QPushButton*> buttons = {
        {"DOMAIN/IP PARSER", s->buttons.parser},
        {"DNS/PTR", s->buttons.dnsPtr},
        {"DNS/PTR to IP", s->buttons.dnsPtrToIP},
        {QString::fromUtf8("∞ PING"), s->buttons.ping},
        {"TRACE", s->buttons.trace},
        {"HOPVANE", s->buttons.hopvane},
        {QString::fromUtf8("∞ TRACE"), s->buttons.traceLoop}};
    QPushButton* button = buttons.value(command);
    QVERIFY(button);

    const long before = residentKiB();
    QVERIFY(before > 0);
    s->inputEntry->setPlainText(hostilePaste());

    // Stands for the window's repaints: it only fires while the event loop runs.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    tap(button);
    const qint64 handlerMs = clock.elapsed();
    const int ticksInHandler = ticks;

    // The command keeps working in the background; the loop keeps turning.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksInHandler + 50, kLongTimeoutMs);
    QVERIFY(s->root);
    QVERIFY(s->window->isVisible());
    // The lookups answer (or refuse) every target and show their lines.
    if (button == s->buttons.dnsPtr || button == s->buttons.dnsPtrToIP)
      QTRY_VERIFY_WITH_TIMEOUT(!s->inputEntry->toPlainText().isEmpty(), kLongTimeoutMs);
    if (button == s->buttons.ping) QTRY_VERIFY_WITH_TIMEOUT(livePingTasks() >= 3, kLongTimeoutMs);
    // Whatever the paste holds is shown as text, never read as markup.
    for (QWidget* w : contentWidgets(*s))
      if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->textFormat(), Qt::PlainText);
    s->window->repaint();

    const long after = residentKiB();
    qInfo("%s: handler %lld ms (%d ticks inside), RSS %ld -> %ld KiB, %d ping tasks",
          qPrintable(command), handlerMs, ticksInHandler, before, after, livePingTasks());
    // Generous: the paste is 4 MiB, its text and layout a few times that.
    QVERIFY2(after - before < 512 * 1024,
             qPrintable(QStringLiteral("RSS grew by %1 KiB").arg(after - before)));
  }
};

QTEST_MAIN(HostilePasteNetnsTest)
#include "hostile_paste_netns_test.moc"
