// Saves that meet a full disk or a file-size limit, with texts smaller than
// the file's buffer and larger ones, for a list and for each report format.
// What was at the path stays byte for byte, nothing is left beside it, the
// user is told, and a list that was not saved does not join the recent
// lists. The full disk is a real one: a tmpfs of 64 KiB (small_disk.h).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <csignal>
#include <memory>
#include <string>

#include "core/entry_lists.h"
#include "core/metadata.h"
#include "core/poster.h"
#include "core/recent_lists.h"
#include "small_disk.h"
#include "views/stats_export.h"
#include "widgets/tappable_entry.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {

// The good file a failed save must leave alone.
const QByteArray kOld =
    "# core switches\n192.0.2.1 plc\n198.51.100.7 core-sw1\n203.0.113.41 edge # rack 7, row 2\n";

// Text of exactly n bytes, in lines as a list or a report holds them.
QByteArray textOfBytes(qsizetype n) {
  QByteArray bytes;
  bytes.reserve(n + 32);
  while (bytes.size() < n) bytes += "198.51.100.7 core-sw1 # rack 7\n";
  bytes.truncate(n);
  return bytes;
}

QByteArray readFile(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file in folder, hidden ones too, but the disk's own filler.
QStringList filesIn(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.removeAll(QStringLiteral(".filler"));
  return names;
}

// A view whose report is a fixed text, whatever format is asked for: what
// differs between formats here is only how the text reaches the file (JSON
// is written from a task of its own).
class fixedReport : public QObject, public reportingView {
 public:
  explicit fixedReport(std::string text) : text_(std::move(text)) {}
  reportWork report(reportFormat) const override {
    return [text = text_] { return text; };
  }
  QString reportName() const override { return QStringLiteral("hopvane-ping"); }

 private:
  std::string text_;
};

// Answers a save's dialogs as a user would: the file dialog is given the
// path, the question whether to replace the file is answered Yes, and any
// other message is read and closed.
class dialogAnswerer : public QObject {
 public:
  explicit dialogAnswerer(QString path) : path_(std::move(path)) {
    connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
    timer_.start(10);
  }
  const QStringList& messages() const { return messages_; }

 private:
  void answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      // Typed, as a user does: selectFile leaves the name field alone while
      // it has the focus.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name == nullptr) return;
      name->setText(path_);
      // Queued: accepting may ask whether to replace the file, in a loop of
      // its own, and this timer does not fire again until its call returns.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->text().contains(QLatin1String("already exists"))) {
        box->button(QMessageBox::Yes)->click();
      } else {
        messages_ << box->text();
        box->done(QMessageBox::Ok);
      }
    }
  }

  QString path_;
  QStringList messages_;
  QTimer timer_;
};

// The texts of the list messages shown now.
QStringList listMessages() {
  QStringList texts;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w);
        box && box->objectName() == QLatin1String(kListMessageName) && box->isVisible())
      texts << box->text();
  return texts;
}

void closeMessages() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Writes past `bytes` fail with EFBIG while it lives; the signal such a
// write raises is ignored, as the program must survive it.
class fileSizeLimit {
 public:
  explicit fileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  fileSizeLimit(const fileSizeLimit&) = delete;
  fileSizeLimit& operator=(const fileSizeLimit&) = delete;
  ~fileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool ok_ = false;
};

enum class limit { kRoom, kFullDisk, kFourKibFree, kOneKibFileSize };

}  // namespace

Q_DECLARE_METATYPE(limit)

class FailedSavesTest : public QObject {
  Q_OBJECT
  QString home_;
  smallDisk& disk_;
  QString noDisk_;
  std::unique_ptr<QTemporaryDir> plain_;

 public:
  FailedSavesTest(QString home, smallDisk& disk, QString noDisk)
      : home_(std::move(home)), disk_(disk), noDisk_(std::move(noDisk)) {}

 private slots:
  void initTestCase() {
    QVERIFY2(QSettings().fileName().startsWith(home_ + QLatin1Char('/')),
             qPrintable(QSettings().fileName()));
  }

  void cleanup() {
    closeMessages();
    if (disk_.mounted()) {
      disk_.empty();
      for (const QString& name : filesIn(disk_.folder()))
        QFile::remove(disk_.folder() + '/' + name);
    }
    plain_.reset();
    QSettings().remove(QStringLiteral("lists"));
  }

  void keepsWhatWasThere_data() {
    QTest::addColumn<QString>("kind");  // "list", or the report's extension
    QTest::addColumn<limit>("where");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("old");  // a good file is at the path before
    struct row {
      const char* name;
      limit where;
      qsizetype size;
      bool old;
    };
    // 6.5 KB and 27 bytes fit in the file's buffer and reach the disk only
    // when it is flushed; 64 KiB is written before that.
    const row rows[] = {
        {"room enough: saved", limit::kRoom, 6656, true},
        {"full disk, 27 B over a good file", limit::kFullDisk, 27, true},
        {"full disk, 27 B, no file before", limit::kFullDisk, 27, false},
        {"4 KiB free, 6.5 KB over a good file", limit::kFourKibFree, 6656, true},
        {"4 KiB free, 6.5 KB, no file before", limit::kFourKibFree, 6656, false},
        {"full disk, 64 KiB over a good file", limit::kFullDisk, 65536, true},
        {"1 KiB file-size limit, 6.5 KB over a good file", limit::kOneKibFileSize, 6656, true},
        {"1 KiB file-size limit, 64 KiB, no file before", limit::kOneKibFileSize, 65536, false},
    };
    for (const char* kind : {"list", "txt", "csv", "json"})
      for (const row& r : rows)
        QTest::addRow("%s, %s", kind, r.name)
            << QString::fromLatin1(kind) << r.where << r.size << r.old;
  }

  void keepsWhatWasThere() {
    QFETCH(QString, kind);
    QFETCH(limit, where);
    QFETCH(qsizetype, size);
    QFETCH(bool, old);

    const bool onDisk = where == limit::kFullDisk || where == limit::kFourKibFree;
    if (onDisk && !disk_.mounted()) {
      if (qEnvironmentVariable("CI") == QLatin1String("true")) QFAIL(qPrintable(noDisk_));
      QSKIP(qPrintable(noDisk_));
    }
    QString folder = disk_.folder();
    if (!onDisk) {
      plain_ = std::make_unique<QTemporaryDir>(home_ + QStringLiteral("/saves-XXXXXX"));
      QVERIFY(plain_->isValid());
      folder = plain_->path();
    }
    const QString name = kind == QLatin1String("list") ? QStringLiteral("targets.txt")
                                                       : QStringLiteral("night.") + kind;
    const QString path = folder + QLatin1Char('/') + name;
    if (old) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(kOld), kOld.size());
    }
    if (where == limit::kFullDisk) QVERIFY(disk_.fill(0));
    if (where == limit::kFourKibFree) QVERIFY(disk_.fill(4096));
    std::unique_ptr<fileSizeLimit> sizeLimit;
    if (where == limit::kOneKibFileSize) {
      sizeLimit = std::make_unique<fileSizeLimit>(1024);
      QVERIFY(sizeLimit->ok());
    }

    const QByteArray text = textOfBytes(size);
    QStringList messages;
    bool saved = false;
    if (kind == QLatin1String("list")) {
      tappableEntry* entry = newTappableEntry(QString());
      const std::unique_ptr<QWidget> window(entry);
      entry->setPlainText(QString::fromLatin1(text));
      saved = saveList(entry, path);
      messages = listMessages();
    } else {
      fixedReport view(text.toStdString());
      dialogAnswerer answerer(path);
      saveReport(view, nullptr);
      if (where == limit::kRoom) {
        QTRY_COMPARE(readFile(path), text);
      } else {
        QTRY_COMPARE(answerer.messages().size(), 1);
      }
      QTest::qWait(50);  // a second message would come now
      messages = answerer.messages();
      saved = messages.isEmpty();
    }
    sizeLimit.reset();

    const QStringList recent = recentLists();
    if (where == limit::kRoom) {
      QVERIFY(saved);
      QCOMPARE(messages, QStringList());
      QCOMPARE(readFile(path), text);
      if (kind == QLatin1String("list")) QCOMPARE(recent, QStringList{path});
      return;
    }
    QVERIFY(!saved);
    QCOMPARE(filesIn(folder), old ? QStringList{name} : QStringList());
    if (old) QCOMPARE(readFile(path), kOld);
    const QString why = where == limit::kOneKibFileSize ? QStringLiteral("File too large")
                                                        : QStringLiteral("No space left on device");
    const QString said = kind == QLatin1String("list")
                             ? QStringLiteral("%1 is not saved: %2.").arg(path, why)
                             : QStringLiteral("Could not write %1: %2").arg(path, why);
    QCOMPARE(messages, QStringList{said});
    QCOMPARE(recent, QStringList());
  }
};

int main(int argc, char** argv) {
  ownMountsFirst(argv);
  // The settings and the home folder of this test, never the user's.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
  qputenv("HOME", QFile::encodeName(home.path()));
  const QString diskFolder = home.filePath(QStringLiteral("small-disk"));
  if (!QDir().mkpath(diskFolder)) return 1;
  smallDisk disk;
  const QString noDisk = disk.mount(diskFolder);
  registerMetadata();
  QApplication app(argc, argv);
  // On the GUI thread, as the program's start-up makes it: a report's task
  // would otherwise make it first.
  guiPoster::instance();
  FailedSavesTest test(home.path(), disk, noDisk);
  return QTest::qExec(&test, argc, argv);
}

#include "failed_saves_test.moc"
