// Posting from background threads, and handlers that wait for background work.
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "handlerwait.h"
#include "poster.h"

using namespace hopvane::shell;
using namespace std::chrono_literals;

namespace {

// A click as the platform delivers it: queued, not sent straight to the widget.
void queueClick(QWidget* button) {
  QWindow* window = button->window()->windowHandle();
  const QPointF local = button->mapTo(button->window(), button->rect().center());
  const QPointF global = button->mapToGlobal(button->rect().center());
  using Async = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                  QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                  QEvent::MouseButtonRelease);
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
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &label, [&] { label.setText(QString::number(++ticks)); });
    timer.start(10);
    const int result = waitInHandler([] {
      std::this_thread::sleep_for(300ms);
      return 42;
    });
    QCOMPARE(result, 42);
    QVERIFY2(ticks >= 5, "the event loop kept running during the wait");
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
    connect(a, &QPushButton::clicked, [&] {
      events << "A starts";
      // Taps arrive while the handler waits.
      QTimer::singleShot(50, [&] {
        queueClick(b);
        queueClick(c);
        events << "taps queued";
      });
      const QString answer = waitInHandler([] {
        std::this_thread::sleep_for(400ms);
        return QStringLiteral("resolved");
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
