// The content layout, the result grid and the rulers.
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "core/width_ticker.h"
#include "shell_fixture.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"
#include "widgets/text_table.h"
#include "widgets/vbox_center.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {

// Checks how widgets are stacked, measured and rewritten as widths change. Geometry and size tests
// drive the layout and the grid directly, while the ticker test runs a whole shell and resizes its
// window. Widgets are made without a parent and pass to the container's widget tree once a layout
// takes them, so the container on the test's stack frees them. Expected positions and ruler
// lengths are worked out from the input rows rather than read back from the widgets.
QWidget* block(int minWidth, int minHeight) {
  auto* w = new QWidget;
  w->setMinimumSize(minWidth, minHeight);
  return w;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data, so such a pair must be renamed together.
class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void stacksAtFullWidthAndMinimumHeights_data() {
    QTest::addColumn<float>("gap");
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<QSize>("container");
    QTest::newRow("no gap") << 0.f << QList<int>{30, 10, 25} << QSize(400, 300);
    QTest::newRow("gap") << 5.f << QList<int>{30, 10, 25} << QSize(400, 300);
    QTest::newRow("one object") << 0.f << QList<int>{44} << QSize(200, 100);
    // Taller than its container: not shrunk, runs past the lower edge.
    QTest::newRow("overflow") << 2.f << QList<int>{60, 60, 60} << QSize(300, 100);
  }
  void stacksAtFullWidthAndMinimumHeights() {
    QFETCH(float, gap);
    QFETCH(QList<int>, heights);
    QFETCH(QSize, container);
    QWidget parent;
    auto* layout = new vBoxCenter(gap, &parent);
    QList<QWidget*> blocks;
    int widest = 0;
    // Minimum widths grow by 20 per block (50, 70, 90), so the widest is the last and none equals
    // the container's width; a block left at its own minimum would fail the geometry check.
    for (int i = 0; i < heights.size(); ++i) {
      blocks << block(50 + 20 * i, heights[i]);
      widest = qMax(widest, 50 + 20 * i);
      layout->addWidget(blocks.last());
    }
    // The parent is never shown, so nothing else would trigger the layout; the geometry is set by
    // hand.
    layout->setGeometry(QRect(QPoint(0, 0), container));
    int y = 0;
    // With gap 5 and heights 30, 10, 25 the tops are 0, 35 and 50. In the overflow row they are 0,
    // 62 and 124, so the last block ends at 184 in a container 100 high.
    for (int i = 0; i < blocks.size(); ++i) {
      QCOMPARE(blocks[i]->geometry(), QRect(0, y, container.width(), heights[i]));
      y += heights[i] + int(gap);
    }
    int total = 0;
    for (int h : heights) total += h;
    // Gaps count only between blocks: heights 30, 10, 25 with gap 5 need 65 + 2 * 5 = 75.
    QCOMPARE(layout->minimumSize(), QSize(widest, total + int(gap) * (int(heights.size()) - 1)));
  }

  void emptyStackHasNoSize() {
    QWidget parent;
    // The gap is nonzero on purpose: one gap fewer than the number of items would give -7 here, so
    // an empty stack needs its own case.
    auto* layout = new vBoxCenter(7, &parent);
    QCOMPARE(layout->minimumSize(), QSize(0, 0));
    QCOMPARE(layout->sizeHint(), QSize(0, 0));
  }

  void tableHasTwentyEightEmptyWhiteBoldCells() {
    std::unique_ptr<textTable> table(createTable(2, 14));
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->cols(), 14);
    QCOMPARE(table->cellCount(), 28);
    for (int i = 0; i < 28; ++i) {
      QVERIFY(table->cellText(i).isEmpty());
      QCOMPARE(table->cellColor(i), QColor(Qt::white));
      QVERIFY(table->cellBold(i));
      QVERIFY(table->cellAlignment() & Qt::AlignLeft);
    }
    table->resize(14 * 40, 60);
    // Row-major: cells 0..13 are the first row, 14..27 the second.
    for (int i = 0; i < 14; ++i) {
      QCOMPARE(table->cellRect(i).top(), 0.0);
      QVERIFY(table->cellRect(14 + i).top() > 0);
      QCOMPARE(table->cellRect(14 + i).left(), table->cellRect(i).left());
    }
    QVERIFY(table->cellRect(1).left() > table->cellRect(0).left());
    // Cell 15 is 14 + 1, the second column of the second row.
    table->setCell(15, "12ms", Qt::green);
    QCOMPARE(table->cellText(15), QStringLiteral("12ms"));
    QCOMPARE(table->cellColor(15), QColor(Qt::green));
  }

  // A grid asks its container for a new layout only when its widest text
  // grows: wiping it and filling it again with texts it has held costs none.
  void gridRelayoutsOnlyWhenItsWidestTextGrows() {
    QWidget container;
    auto* layout = new vBoxCenter(0, &container);
    auto* grid = createTable(2, 14);
    layout->addWidget(grid);
    container.resize(980, 100);
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));

    struct layoutRequests : QObject {
      int requests = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++requests;
        // Returning false lets the event go on to the container, so counting does not stop the
        // layout from running.
        return false;
      }
    } counter;
    container.installEventFilter(&counter);
    auto round = [grid](const QString& time) {
      for (int c = 0; c < 14; ++c) {
        grid->setCell(c, "   !", Qt::green);
        grid->setCell(14 + c, time, Qt::green);
      }
      // Layout requests are posted, not sent, and no event loop runs here; without this the
      // counter would miss them. It also delivers what clearTexts posted before the round.
      QCoreApplication::sendPostedEvents();
    };

    round("   TIMEOUT");
    const int firstFill = counter.requests;
    QVERIFY(firstFill >= 1);
    const int width = grid->minimumSizeHint().width();
    // Each pass wipes, fills with a narrower text, then returns to the widest one, so a grid that
    // forgot its widest text would ask again.
    for (int wipe = 0; wipe < 3; ++wipe) {
      grid->clearTexts();
      for (int c = 0; c < 28; ++c) QVERIFY(grid->cellText(c).isEmpty());
      QCOMPARE(grid->cellColor(0), QColor(Qt::green));  // colours stay
      round("   12 ms");
      round("   TIMEOUT");
    }
    QCOMPARE(counter.requests, firstFill);
    QCOMPARE(grid->minimumSizeHint().width(), width);

    round("   a time text wider than any before");
    QVERIFY(counter.requests > firstFill);
    QVERIFY(grid->minimumSizeHint().width() > width);
  }

  void rulerLengths_data() {
    QTest::addColumn<float>("width");
    QTest::addColumn<int>("length");
    // The rows follow width / 8 rounded down: 980 / 8 = 122.5 gives 122, 1007 still gives 125, and
    // 7 leaves an empty ruler.
    QTest::newRow("980") << 980.f << 122;
    QTest::newRow("1000") << 1000.f << 125;
    QTest::newRow("1007") << 1007.f << 125;
    QTest::newRow("1008") << 1008.f << 126;
    QTest::newRow("7") << 7.f << 0;
  }
  void rulerLengths() {
    QFETCH(float, width);
    QFETCH(int, length);
    QWidget content;
    new vBoxCenter(0, &content);
    auto* ruler = newRulerLabel("#####");
    auto* other = new QLabel("192.0.2.1: host1.alpha.example");
    // A failed lookup's line for a pasted "#123": text, not a ruler.
    auto* hashWord = new QLabel("#123: lookup #123: no such host");
    auto* empty = new QLabel("");
    auto* nested = new QWidget;
    // Sits one level below the content, and keeps its text because only the content's direct
    // children are relengthened.
    auto* nestedRuler = newRulerLabel("###");
    nestedRuler->setParent(nested);
    (new QHBoxLayout(nested))->addWidget(nestedRuler);
    auto* table = createTable(2, 14);
    table->setCell(0, "#cell", Qt::white);
    auto* entry = newTappableEntry(QString());
    entry->setPlainText("#entry");
    auto* second = newRulerLabel("#");
    for (QWidget* w : QList<QWidget*>{ruler, other, hashWord, empty, nested, table, entry, second})
      content.layout()->addWidget(w);

    relengthenRulers(&content, width);
    // Both rulers start at different lengths and end equal: the width alone decides, not the old
    // text.
    QCOMPARE(ruler->text(), QString(length, '#'));
    QCOMPARE(second->text(), QString(length, '#'));
    QCOMPARE(other->text(), QStringLiteral("192.0.2.1: host1.alpha.example"));
    QCOMPARE(hashWord->text(), QStringLiteral("#123: lookup #123: no such host"));
    QCOMPARE(empty->text(), QString());
    QCOMPARE(nestedRuler->text(), QStringLiteral("###"));
    QCOMPARE(table->cellText(0), QStringLiteral("#cell"));
    QCOMPARE(entry->toPlainText(), QStringLiteral("#entry"));
  }

  // The ticker acts on width changes only: rulers made since keep their length.
  void tickerFollowsWidthChanges() {
    auto s = startShell();
    QVERIFY(s);
    emptyContent(*s);
    auto* ruler = newRulerLabel("####");
    addToContent(*s, ruler);
    // A tick without a width change, run here rather than waited for.
    s->ticker->check();
    QCOMPARE(ruler->text(), QStringLiteral("####"));  // still 980 wide

    s->window->resize(1000, 600);
    // The ticker notices the resize in its own time, hence the retrying compare; 1000 / 8 = 125.
    QTRY_COMPARE(ruler->text(), QString(125, '#'));
    auto* later = newRulerLabel("##");
    addToContent(*s, later);
    // The width is still the 1000 already handled, so this check must leave the new ruler at two
    // characters.
    s->ticker->check();
    QCOMPARE(later->text(), QStringLiteral("##"));

    s->window->resize(1008, 600);
    QTRY_COMPARE(later->text(), QString(126, '#'));
    QCOMPARE(ruler->text(), QString(126, '#'));
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
