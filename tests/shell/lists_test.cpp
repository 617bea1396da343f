// Target lists in the input entry: opened and saved byte for byte, files
// that are no list refused with a message, files dropped on the entry, and
// the recent lists. Every file, and the settings, live in a temporary
// folder: main points the configuration and the home folder there before
// the application exists.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <sys/resource.h>
#include <csignal>
#include <memory>

#include "core/entry_lists.h"
#include "core/entry_text.h"
#include "core/list_file.h"
#include "core/metadata.h"
#include "core/recent_lists.h"
#include "shell_fixture.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {

// A list as people keep them: comments, tabs, trailing blanks, a no-break
// space, non-ASCII labels, an empty line, no final newline.
const QByteArray kList =
    "# core switches\n"
    "192.0.2.1\t//PLC  \n"
    "198.51.100.7  core-sw1\t\n"
    "\n"
    "203.0.113.41 Z\xC3\xBCrich \xC2\xAB"
    "b\xC3\xBCro\xC2\xBB\xC2\xA0"
    "3 \xE2\x80\x94 rack 7\n"
    "  alpha.example # \xE6\x9D\xB1\xE4\xBA\xAC, \xF0\x9F\x96\xA5 \xEF\xBF\xBD kept";

// Lines of a list up to exactly n bytes.
QByteArray listOfBytes(qsizetype n) {
  QByteArray bytes;
  bytes.reserve(n);
  while (bytes.size() < n) bytes += "198.51.100.7 core-sw1 # rack 7\n";
  bytes.truncate(n);
  return bytes;
}

// The texts of the list messages shown now.
QStringList listMessages() {
  QStringList texts;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w);
        box && box->objectName() == QLatin1String(kListMessageName) && box->isVisible())
      texts << box->text();
  return texts;
}

void closeListMessages() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList actionTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << action->text();
  return texts;
}

QMenu* recentMenu(const QMenu& menu) {
  for (QAction* action : menu.actions())
    if (action->text() == QStringLiteral("Recent &lists")) return action->menu();
  return nullptr;
}

}  // namespace

class ListsTest : public QObject {
  Q_OBJECT
  QString home_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<tappableEntry> entry_;

  QString path(const QString& name) const { return dir_->filePath(name); }

  QString writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return file.fileName();
  }

  static QByteArray readFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }

  // Sends a drag over the entry and lets it go at point; true when the
  // entry took the drag.
  bool drop(QMimeData* data, QPoint at) {
    QWidget* viewport = entry_->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
    return dropped.isAccepted();
  }

 public:
  explicit ListsTest(QString home) : home_(std::move(home)) {}

 private slots:
  // Everything this test keeps stays in its temporary folder.
  void initTestCase() {
    QVERIFY2(QSettings().fileName().startsWith(home_ + QLatin1Char('/')),
             qPrintable(QSettings().fileName()));
    QCOMPARE(QDir::homePath(), home_);
  }

  void init() {
    QSettings().remove(QStringLiteral("lists"));
    dir_ = std::make_unique<QTemporaryDir>(home_ + QStringLiteral("/lists-XXXXXX"));
    QVERIFY(dir_->isValid());
    entry_.reset(newTappableEntry(QString()));
    offerLists(entry_.get());
    entry_->resize(600, 400);
    entry_->show();
    QVERIFY(QTest::qWaitForWindowExposed(entry_.get()));
  }

  void cleanup() {
    closeListMessages();
    entry_.reset();
  }

  // Open then Save, and Save then Open, give back the very bytes.
  void roundTripIsByteForByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("list with comments and labels") << kList;
    QTest::newRow("final newline") << QByteArray("192.0.2.1\n198.51.100.7\n");
    QTest::newRow("blank lines only") << QByteArray("\n\n \t\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one long line") << QByteArray(200'000, 'x');
    QTest::newRow("exactly the bound") << listOfBytes(kListMaxBytes);
  }
  void roundTripIsByteForByte() {
    QFETCH(QByteArray, bytes);
    const QString original = writeFile("original.txt", bytes);
    QVERIFY(openList(entry_.get(), original));
    QCOMPARE(entryText(entry_.get()), QString::fromUtf8(bytes));
    QVERIFY(saveList(entry_.get(), path("saved.txt")));
    QCOMPARE(readFile(path("saved.txt")), bytes);

    // Typed (as the text arrives in the entry otherwise), saved, opened.
    entry_->setPlainText(QString::fromUtf8(bytes));
    QVERIFY(saveList(entry_.get(), path("typed.txt")));
    QCOMPARE(readFile(path("typed.txt")), bytes);
    entry_->clear();
    QVERIFY(openList(entry_.get(), path("typed.txt")));
    QCOMPARE(entryText(entry_.get()), QString::fromUtf8(bytes));
    QCOMPARE(listMessages(), QStringList());
  }

  // What opens, and as what: a paste of the same text gives the same entry.
  void opensAsAPaste_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("byte order mark dropped") << QByteArray(
                                                    "\xEF\xBB\xBF"
                                                    "192.0.2.1\n")
                                             << QStringLiteral("192.0.2.1\n");
    QTest::newRow("CRLF") << QByteArray("192.0.2.1\r\n198.51.100.7\r\n")
                          << QStringLiteral("192.0.2.1\n198.51.100.7\n");
    QTest::newRow("CR") << QByteArray("192.0.2.1\r198.51.100.7")
                        << QStringLiteral("192.0.2.1\n198.51.100.7");
    // Saved in Latin-1: four invalid sequences are tolerated in a small file.
    QTest::newRow("a few Latin-1 bytes")
        << QByteArray("192.0.2.1 M\xFCnchen \xE9t\xE9 \xA7\n")
        << QString::fromUtf8("192.0.2.1 M\uFFFDnchen \uFFFDt\uFFFD \uFFFD\n");
  }
  void opensAsAPaste() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // Over a selection, like a paste, and one undo step takes it back.
    const QString before = QStringLiteral("head MIDDLE tail");
    auto selectMiddle = [&] {
      entry_->setPlainText(before);
      QTextCursor cursor = entry_->textCursor();
      cursor.setPosition(5);
      cursor.setPosition(11, QTextCursor::KeepAnchor);
      entry_->setTextCursor(cursor);
    };
    selectMiddle();
    QVERIFY(openList(entry_.get(), writeFile("list.txt", bytes)));
    const QString opened = entryText(entry_.get());
    QCOMPARE(opened, QStringLiteral("head ") + shown + QStringLiteral(" tail"));
    entry_->undo();
    QCOMPARE(entryText(entry_.get()), before);

    selectMiddle();
    QApplication::clipboard()->setText(
        QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes));
    entry_->paste();
    QCOMPARE(entryText(entry_.get()), opened);
  }

  // A file that is no list: a message, the entry and the recent lists as they were.
  void refusesWhatIsNoList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QString nul = QStringLiteral("it is not a text file (it holds NUL bytes).");
    const QString notUtf8 = QStringLiteral("it is not UTF-8 text.");
    QTest::newRow("NUL among targets") << QByteArray("192.0.2.1\n\0\n", 12) << nul;
    QTest::newRow("UTF-16") << QByteArray(
                                   "\xFF\xFE"
                                   "1\0"
                                   "9\0"
                                   "2\0",
                                   8)
                            << nul;
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << nul;
    QTest::newRow("five invalid in a small file")
        << QByteArray("a\xE9 b\xE9 c\xE9 d\xE9 e\xE9") << notUtf8;
    QByteArray high;
    for (int i = 0; i < 1000; ++i) high += char(0x80 + i % 0x80);
    QTest::newRow("high bytes, no NUL") << high << notUtf8;
    // 11 invalid in 1,000 bytes: one more than one in a hundred.
    QByteArray sprinkled = listOfBytes(1000);
    for (int i = 0; i < 11; ++i) sprinkled[i * 90] = '\xFF';
    QTest::newRow("one in ninety invalid") << sprinkled << notUtf8;
    QTest::newRow("one byte past the bound")
        << listOfBytes(kListMaxBytes + 1)
        << QStringLiteral("it is larger than 4 MiB, the most a list may hold.");
  }
  void refusesWhatIsNoList() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString file = writeFile("no-list.txt", bytes);
    entry_->setPlainText(QStringLiteral("keep me"));
    QVERIFY(!openList(entry_.get(), file));
    QCOMPARE(entryText(entry_.get()), QStringLiteral("keep me"));
    QVERIFY(!entry_->document()->isUndoAvailable());
    QCOMPARE(listMessages(), QStringList{file + QStringLiteral(" is not opened: ") + why});
    QCOMPARE(recentLists(), QStringList());
  }

  // Ten invalid sequences in 1,000 bytes open: the bound is a rate, not a count.
  void toleratesInvalidBytesByRate() {
    QByteArray sprinkled = listOfBytes(1000);
    for (int i = 0; i < 10; ++i) sprinkled[i * 90] = '\xFF';
    // A replacement character the file spells out is no fault of its own.
    sprinkled.replace(500, 3, "\xEF\xBF\xBD");
    QVERIFY(openList(entry_.get(), writeFile("latin1.txt", sprinkled)));
    QCOMPARE(entryText(entry_.get()).count(QChar::ReplacementCharacter), 11);
  }

  void refusesWhatIsNoFile() {
    QVERIFY(!openList(entry_.get(), dir_->path()));
    QCOMPARE(listMessages(),
             QStringList{dir_->path() + QStringLiteral(" is not opened: it is not a file.")});
    closeListMessages();
    QVERIFY(!openList(entry_.get(), path("gone.txt")));
    QCOMPARE(listMessages(), QStringList{path("gone.txt") + QStringLiteral(" no longer exists.")});
    QCOMPARE(entryText(entry_.get()), QString());
  }

  // A write that fails half-way leaves the old file whole, and no stray temporary file.
  void failedSaveKeepsTheOldFile() {
    const QString old = writeFile("kept.txt", "198.51.100.7\n");
    entry_->setPlainText(QString(64 * 1024, QLatin1Char('x')));
    // Writes beyond 1 KiB fail (EFBIG) for the moment; the signal it raises is ignored.
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 1024;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool savedOk = saveList(entry_.get(), old);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QVERIFY(!savedOk);
    QCOMPARE(readFile(old), QByteArray("198.51.100.7\n"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"kept.txt"});
    const QStringList messages = listMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.front(), old + QStringLiteral(" is not saved: File too large."));
    QCOMPARE(recentLists(), QStringList());

    closeListMessages();
    QVERIFY(!saveList(entry_.get(), path("no-such-folder/list.txt")));
    QCOMPARE(listMessages().size(), 1);
    QVERIFY(!QFile::exists(path("no-such-folder/list.txt")));
  }

  // One local file dropped opens at the drop point; anything else is the
  // text edit's own text drop.
  void dropOpensOneFile_data() {
    QTest::addColumn<QStringList>("files");  // names in the folder, made with kList
    QTest::addColumn<QString>("link");       // a URL that is no local file, or none
    QTest::addColumn<QString>("text");       // the drag's plain text
    QTest::addColumn<QString>("shown");      // the entry afterwards; %1 stands for the folder
    QTest::addColumn<QString>("message");    // "" for none; %1 for the folder
    const QString list = QString::fromUtf8(kList);
    QTest::newRow("one list") << QStringList{"a.txt"} << QString() << QStringLiteral("a.txt")
                              << QStringLiteral("first\n") + list + QStringLiteral("second")
                              << QString();
    QTest::newRow("two lists: their names as text")
        << QStringList{"a.txt", "b.txt"} << QString() << QStringLiteral("a.txt b.txt")
        << QStringLiteral("first\na.txt b.txtsecond") << QString();
    QTest::newRow("a link: its text")
        << QStringList() << QStringLiteral("http://192.0.2.1/list.txt")
        << QStringLiteral("http://192.0.2.1/list.txt")
        << QStringLiteral("first\nhttp://192.0.2.1/list.txtsecond") << QString();
    QTest::newRow("a file that is no list")
        << QStringList{"image.png"} << QString() << QStringLiteral("image.png")
        << QStringLiteral("first\nsecond")
        << QStringLiteral(
               "%1/image.png is not opened: it is not a text file (it holds NUL bytes).");
  }
  void dropOpensOneFile() {
    QFETCH(QStringList, files);
    QFETCH(QString, link);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    QList<QUrl> urls;
    for (const QString& name : files)
      urls << QUrl::fromLocalFile(
          writeFile(name, name.endsWith(".png") ? QByteArray("\x89PNG\r\n\x1A\n\0\0", 10) : kList));
    if (!link.isEmpty()) urls << QUrl(link);
    QMimeData data;
    data.setUrls(urls);
    data.setText(text);

    entry_->setPlainText(QStringLiteral("first\nsecond"));
    const QTextBlock second = entry_->document()->findBlockByNumber(1);
    QTextCursor at(second);
    const QPoint point = entry_->cursorRect(at).center();
    QVERIFY(drop(&data, point));
    QCOMPARE(entryText(entry_.get()), shown);
    QCOMPARE(listMessages(),
             message.isEmpty() ? QStringList() : QStringList{message.arg(dir_->path())});
  }

  // The output entries of the trace views take no lists; the one handed
  // over to the input view by STOP/BACK does.
  void onlyTheInputEntryOffersLists() {
    const QStringList items = {QStringLiteral("&Open list…"), QStringLiteral("&Save list…"),
                               QStringLiteral("Recent &lists")};
    std::unique_ptr<tappableEntry> output(newTappableEntry(QString()));
    QVERIFY(!output->takesFileDrops());
    const QStringList plain = actionTexts(*output->contextMenu());
    for (const QString& item : items) QVERIFY(!plain.contains(item));

    auto s = startShell();
    QVERIFY(s);
    auto offered = [&] {
      const QStringList texts = actionTexts(*s->inputEntry->contextMenu());
      // The text edit's own menu is kept, in front of the lists.
      const QStringList own = texts.filter(QStringLiteral("Select All"));
      return texts.mid(texts.size() - 3) == items && own.size() == 1 &&
             texts.indexOf(own.front()) < texts.size() - 3 && s->inputEntry->takesFileDrops();
    };
    QVERIFY(offered());
    s->inputEntry = newTappableEntry(QString());  // as a trace view hands it over
    QVERIFY(!offered());
    stopBackHandler(*s);
    QVERIFY(offered());
  }

  // Most recent first, each once, eight at most; chosen from the menu they open.
  void recentListsInOrder() {
    QStringList files;
    for (int i = 0; i < 10; ++i)
      files << writeFile(QStringLiteral("list%1.txt").arg(i), QByteArray::number(i));
    for (const QString& file : files) QVERIFY(openList(entry_.get(), file));
    QCOMPARE(recentLists(), (QStringList{files[9], files[8], files[7], files[6], files[5], files[4],
                                         files[3], files[2]}));
    // Opened again, by another spelling of its path: it moves to the front, once.
    QVERIFY(openList(entry_.get(), dir_->path() + QStringLiteral("/./list5.txt")));
    // Saved: a list the user keeps, too.
    QVERIFY(saveList(entry_.get(), path("saved & kept.txt")));
    QCOMPARE(recentLists(), (QStringList{path("saved & kept.txt"), files[5], files[9], files[8],
                                         files[7], files[6], files[4], files[3]}));

    // Kept on disk, in the test's folder, for the next run.
    QSettings().sync();
    QVERIFY(readFile(QSettings().fileName()).contains("saved & kept.txt"));

    entry_->clear();
    const std::unique_ptr<QMenu> menu = entry_->contextMenu();
    QMenu* recent = recentMenu(*menu);
    QVERIFY(recent && recent->isEnabled());
    const QList<QAction*> actions = recent->actions();
    QCOMPARE(actions.size(), 8);
    // An "&" in a path is shown, not taken for a shortcut.
    QCOMPARE(actions[0]->text(), dir_->path() + QStringLiteral("/saved && kept.txt"));
    QCOMPARE(actions[1]->text(), files[5]);
    actions[2]->trigger();
    QCOMPARE(entryText(entry_.get()), QStringLiteral("9"));
    QCOMPARE(recentLists().front(), files[9]);
  }

  void recentListGoneIsTakenOff() {
    std::unique_ptr<QMenu> empty = entry_->contextMenu();
    QVERIFY(!recentMenu(*empty)->isEnabled());

    const QString kept = writeFile("kept.txt", "192.0.2.1");
    const QString gone = writeFile("gone.txt", "198.51.100.7");
    QVERIFY(openList(entry_.get(), kept));
    QVERIFY(openList(entry_.get(), gone));
    QVERIFY(QFile::remove(gone));
    entry_->setPlainText(QStringLiteral("keep me"));

    const std::unique_ptr<QMenu> menu = entry_->contextMenu();
    QMenu* recent = recentMenu(*menu);
    QCOMPARE(recent->actions().size(), 2);
    recent->actions()[0]->trigger();
    QCOMPARE(
        listMessages(),
        QStringList{gone + QStringLiteral(" no longer exists; it is taken off the recent lists.")});
    QCOMPARE(entryText(entry_.get()), QStringLiteral("keep me"));
    QCOMPARE(recentLists(), QStringList{kept});
  }
};

int main(int argc, char** argv) {
  // The settings and the home folder of this test, never the user's: set
  // before the application reads them.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
  qputenv("HOME", QFile::encodeName(home.path()));
  registerMetadata();
  QApplication app(argc, argv);
  ListsTest test(home.path());
  return QTest::qExec(&test, argc, argv);
}

#include "lists_test.moc"
