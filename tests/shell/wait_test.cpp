// Posting from background threads, and handlers that wait for background work.
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "core/handler_wait.h"
#include "core/poster.h"
#include "shell_fixture.h"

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

// A key tap as the platform delivers it, to the window's focus widget.
void queueKey(QWidget* window, Qt::Key key, const QString& text,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  using async = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleKeyEvent<async>(window->windowHandle(), QEvent::KeyPress, key,
                                                modifiers, text);
  QWindowSystemInterface::handleKeyEvent<async>(window->windowHandle(), QEvent::KeyRelease, key,
                                                modifiers, text);
}

// A press on `from` and its release on `to`: no click for either.
void queueDrag(QWidget* from, QWidget* to) {
  QWindow* window = from->window()->windowHandle();
  using async = QWindowSystemInterface::AsynchronousDelivery;
  const auto send = [window](QWidget* w, Qt::MouseButtons buttons, QEvent::Type type) {
    const QPointF local = w->mapTo(w->window(), w->rect().center());
    QWindowSystemInterface::handleMouseEvent<async>(
        window, local, w->mapToGlobal(w->rect().center()), buttons, Qt::LeftButton, type);
  };
  send(from, Qt::LeftButton, QEvent::MouseButtonPress);
  send(to, Qt::NoButton, QEvent::MouseButtonRelease);
}

// Returns once every event posted so far at low priority has been delivered:
// the input held during a wait is replayed so, in order, when the wait ends.
bool lowPriorityEventsDelivered() {
  struct marker : QObject {
    bool seen = false;
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      seen = true;
      return true;
    }
  } last;
  QCoreApplication::postEvent(&last, new QEvent(QEvent::User), Qt::LowEventPriority);
  return QTest::qWaitFor([&last] { return last.seen; });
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

  // A handler waits for work that ends only when cancelled (or after the
  // taps made meanwhile have passed); the taps are: `taps`, given the other
  // button B and the stop button S.
  void stopTapDuringAWait_data() {
    QTest::addColumn<QString>("taps");
    QTest::addColumn<bool>("cancels");
    QTest::addColumn<QStringList>("events");
    const QStringList cancelled{"A starts", "A cancelled", "B", "S"};
    const QStringList resolved{"A starts", "A resolved", "B"};
    QTest::newRow("click B, click S") << "click B, click S" << true << cancelled;
    QTest::newRow("click B") << "click B" << false << resolved;
    QTest::newRow("press S, release on B") << "click B, drag S to B" << false << resolved;
    QTest::newRow("Space on S") << "Space on S" << true
                                << QStringList{"A starts", "A cancelled", "S"};
    QTest::newRow("Space on B") << "Space on B" << false << resolved;
    // Shortcuts: S's (Escape) cancels at once; B's waits like any key.
    QTest::newRow("Escape") << "Escape" << true << QStringList{"A starts", "A cancelled", "S"};
    QTest::newRow("Ctrl+B") << "Ctrl+B" << false << resolved;
    // A held key meets the bar shown when it is replayed: the handler parked
    // B (its view has another bar), or moved it onto a new bar.
    QTest::newRow("Ctrl+B, B parked")
        << "Ctrl+B, park B" << false << QStringList{"A starts", "A resolved"};
    QTest::newRow("Ctrl+B, B on a new bar") << "Ctrl+B, move B" << false << resolved;
    // The held click on B gives B focus before the Space is replayed.
    QTest::newRow("Space on S, after a click on B")
        << "focus S, click B, Space" << false << QStringList{"A starts", "A resolved", "B", "B"};
  }

  void stopTapDuringAWait() {
    QFETCH(QString, taps);
    QFETCH(bool, cancels);
    QFETCH(QStringList, events);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* a = new QPushButton("A");
    auto* b = new QPushButton("B");
    auto* stopButton = new QPushButton("S");
    stopButton->setShortcut(Qt::Key_Escape);
    b->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(stopButton);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QStringList seen;
    std::atomic<bool> tapsPassed{false};
    connect(a, &QPushButton::clicked, [&] {
      seen << "A starts";
      std::stop_source job;
      QTimer::singleShot(0, [&] {
        for (const QString& step : taps.split(", ")) {
          if (step == "click B") queueClick(b);
          if (step == "click S") queueClick(stopButton);
          if (step == "drag S to B") queueDrag(stopButton, b);
          if (step == "focus S" || step == "Space on S") stopButton->setFocus();
          if (step == "Space on B") b->setFocus();
          if (step.startsWith("Space")) queueKey(&window, Qt::Key_Space, " ");
          if (step == "Escape") queueKey(&window, Qt::Key_Escape, "\x1b");
          if (step == "Ctrl+B") queueKey(&window, Qt::Key_B, "\x02", Qt::ControlModifier);
          // Through the platform queue now, as a busy loop would have it.
          QWindowSystemInterface::flushWindowSystemEvents();
        }
        tapsPassed = true;
      });
      const QString answer = waitInHandler(
          [&] {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!job.stop_requested() && !(tapsPassed && !cancels) &&
                   std::chrono::steady_clock::now() < deadline)
              std::this_thread::sleep_for(1ms);
            return job.stop_requested() ? QStringLiteral("cancelled") : QStringLiteral("resolved");
          },
          {stopButton, [&job] { job.request_stop(); }});
      seen << "A " + answer;
      // What a handler does after its wait: a new view, with its own bar.
      if (taps.contains("park B")) {
        auto* parking = new QWidget(&window);
        parking->hide();
        b->setParent(parking);
      } else if (taps.contains("move B")) {
        auto* bar = new QWidget;
        (new QHBoxLayout(bar))->addWidget(b);
        layout->addWidget(bar);
        b->show();
      }
    });
    connect(b, &QPushButton::clicked, [&] { seen << "B"; });
    connect(stopButton, &QPushButton::clicked, [&] { seen << "S"; });

    QTest::mouseClick(a, Qt::LeftButton);
    QTRY_COMPARE(seen, events);
    // Nothing else arrives late: the wait has ended, so all it held is replayed.
    QVERIFY(!handlerIsWaiting());
    QVERIFY(lowPriorityEventsDelivered());
    // A replayed shortcut presses its button at once and clicks it 100 ms
    // later: none may be pending.
    QVERIFY(!b->isDown());
    QVERIFY(!stopButton->isDown());
    QCOMPARE(seen, events);
    QVERIFY(!handlerIsWaiting());
  }
};

QTEST_MAIN(WaitTest)
#include "wait_test.moc"
