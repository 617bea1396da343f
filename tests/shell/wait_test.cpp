// Posting from background threads, and handlers that wait for background work.
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "handlerwait.h"
#include "poster.h"
#include "shellfixture.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;
using namespace std::chrono_literals;

namespace {

// Polls `flag` from a worker; false if it is still unset after a generous deadline.
bool becomesTrue(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

class WaitTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { guiPoster::instance(); }

  void postsArriveInOrder() {
    QLabel label;
    QPointer<QObject> target(&label);
    std::vector<int> applied;
    std::thread worker([target, &applied] {
      for (int i = 0; i < 2000; ++i) postToGui(target, [&applied, i] { applied.push_back(i); });
    });
    worker.join();
    QTRY_COMPARE(applied.size(), size_t{2000});
    for (int i = 0; i < 2000; ++i) QCOMPARE(applied[size_t(i)], i);
  }

  void postForADestroyedWidgetIsDropped() {
    auto* label = new QLabel("before");
    QPointer<QObject> target(label);
    std::atomic<bool> posted{false};
    bool ran = false;
    std::thread worker([target, &posted, &ran] {
      while (!posted.load()) std::this_thread::sleep_for(1ms);
      postToGui(target, [target, &ran] {
        ran = true;
        qobject_cast<QLabel*>(target.data())->setText("after");
      });
    });
    delete label;
    posted = true;
    worker.join();
    // A later post to a live widget proves the queue was drained.
    QLabel alive;
    bool drained = false;
    postToGui(QPointer<QObject>(&alive), [&drained] { drained = true; });
    QTRY_VERIFY(drained);
    QVERIFY(!ran);
  }

  void waitReturnsTheWorkResultAndKeepsDrawing() {
    QLabel label("0");
    label.show();
    std::atomic<int> ticks{0};
    std::atomic<bool> drawn{false};
    QTimer timer;
    connect(&timer, &QTimer::timeout, &label, [&] {
      label.setText(QString::number(++ticks));
      if (ticks >= 5) drawn = true;
    });
    timer.start(10);
    // The work ends only once the GUI has ticked during the wait.
    const int result = waitInHandler([&drawn] { return becomesTrue(drawn) ? 42 : -1; });
    QVERIFY2(result == 42, "the event loop stopped during the wait");
    QVERIFY(ticks >= 5);
  }

  void tapsDuringAWaitRunAfterTheHandlerInOrder() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* a = new QPushButton("A");
    auto* b = new QPushButton("B");
    auto* c = new QPushButton("C");
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(c);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList events;
    std::atomic<bool> loopWentOn{false};
    connect(a, &QPushButton::clicked, [&] {
      events << "A starts";
      // Taps arrive while the handler waits; the work ends only after the
      // waiting loop has turned once more with them queued.
      QTimer::singleShot(0, [&] {
        queueClick(b);
        queueClick(c);
        events << "taps queued";
        QTimer::singleShot(0, [&] { loopWentOn = true; });
      });
      const QString answer = waitInHandler([&loopWentOn] {
        return becomesTrue(loopWentOn) ? QStringLiteral("resolved") : QStringLiteral("stalled");
      });
      events << "A " + answer;
    });
    connect(b, &QPushButton::clicked, [&] { events << "B"; });
    connect(c, &QPushButton::clicked, [&] { events << "C"; });

    QTest::mouseClick(a, Qt::LeftButton);
    QTRY_COMPARE(events, (QStringList{"A starts", "taps queued", "A resolved", "B", "C"}));
    QVERIFY(!handlerIsWaiting());
  }
};

QTEST_MAIN(WaitTest)
#include "wait_test.moc"
