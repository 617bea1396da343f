// The poster under a burst: long work posted at once is spread over several
// passes of the event loop, in posting order, so that whatever else the
// window has to do (input, painting, timers) gets in between.
#include <QLabel>
#include <QTest>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/poster.h"

using namespace hopvane::shell;

class PosterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { guiPoster::instance(); }

  void aBurstYieldsToTheEventLoopAndKeepsItsOrder() {
    QLabel target;
    const QPointer<QObject> guard(&target);
    QStringList events;
    constexpr int kPosts = 10;
    std::thread task([&] {
      for (int i = 0; i < kPosts; ++i)
        guiPoster::instance().post(guard, [&events, i] {
          // Each update takes longer than a third of the poster's slice.
          const auto until = std::chrono::steady_clock::now() + guiPoster::kSlice / 2 +
                             std::chrono::microseconds(100);
          while (std::chrono::steady_clock::now() < until) {
          }
          events << QString::number(i);
        });
    });
    task.join();
    // Queued after the burst's drain: it runs at the first yield.
    QMetaObject::invokeMethod(
        &target, [&events] { events << "other"; }, Qt::QueuedConnection);
    QTRY_COMPARE(events.size(), kPosts + 1);

    const qsizetype other = events.indexOf("other");
    QVERIFY2(other > 0 && other < kPosts, qPrintable(events.join(' ')));
    events.removeAt(other);
    for (int i = 0; i < kPosts; ++i) QCOMPARE(events[i], QString::number(i));
  }

  // Posts bound to a job that is cancelled before they run are dropped; the
  // others, before and after them, still run.
  void postsOfACancelledJobAreDropped() {
    QLabel target;
    const QPointer<QObject> guard(&target);
    std::stop_source job;
    QStringList events;
    guiPoster::instance().post(guard, [&events] { events << "free"; });
    guiPoster::instance().post(guard, job.get_token(), [&events] { events << "job"; });
    guiPoster::instance().post(guard, [&events] { events << "last"; });
    job.request_stop();
    QTRY_COMPARE(events, (QStringList{"free", "last"}));
  }
};

QTEST_MAIN(PosterTest)
#include "poster_test.moc"
