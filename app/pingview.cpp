#include "pingview.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_set>

#include "commandsteps.h"
#include "hopvane/format.h"
#include "hopvane/parser.h"
#include "hopvane/ping.h"
#include "hopvane/task.h"
#include "shellstate.h"
#include "tappableentry.h"
#include "texttable.h"
#include "views.h"

namespace hopvane::shell {

namespace {

using namespace std::chrono_literals;

constexpr int kRulerLength = 121;
const QColor kReplyColor(0, 255, 0, 255);
const QColor kLossColor(255, 0, 0, 255);

std::atomic<int> pingTasks{0};
constexpr std::size_t kPingGroup = 50;  // ping tasks that start together

// Scrolls vertically only, and asks its parent for as much width as its
// widget needs, so that the horizontal container around it scrolls instead
// of squeezing wide headers and grids.
class verticalScroll : public QScrollArea {
 public:
  verticalScroll() {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
  }
  QSize minimumSizeHint() const override {
    const QSize base = QScrollArea::minimumSizeHint();
    if (!widget()) return base;
    return {widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
            base.height()};
  }

 protected:
  bool event(QEvent* event) override {
    // The content's needs changed (a grid grew): pass it on to the outer container.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::event(event);
  }
};

QScrollArea* horizontalScroll(QWidget* inner) {
  auto* area = new QScrollArea;
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(inner);
  return area;
}

QLabel* newLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* newRuler() { return newLabel(QString(kRulerLength, QLatin1Char('#'))); }

QString headerText(const std::string& target, const std::string& second) {
  return QStringLiteral("Pinging %1 [%2] with 32 bytes of data:")
      .arg(QString::fromStdString(target), QString::fromStdString(second));
}

}  // namespace

void showPingFrame(shellState& s) {
  auto* vertical = new verticalScroll;
  vertical->setWidget(s.content);
  vertical->resize(kWindowWidth, kWindowHeight);
  QScrollArea* horizontal = horizontalScroll(vertical);
  horizontal->resize(kWindowWidth, kWindowHeight);
  buildResultBar(s, s.buttons.stopBack);
  setRoot(s, horizontal);
  showWorking(s);
}

void showPingBlocks(shellState& s, const jobHandle& job, const ResolutionMap& thinned,
                    const std::vector<std::string>& order) {
  emptyContent(s);
  std::vector<std::pair<std::string, QPointer<QObject>>> pings;
  std::unordered_set<std::string> shown;
  for (const std::string& target : order) {
    const auto entry = thinned.find(target);
    // A target repeated in the order has its block once.
    if (entry == thinned.end() || !shown.insert(target).second) continue;
    const Resolution& answer = entry->second;
    std::string second;
    std::string address;
    if (CheckIPv4(target)) {
      second = answer.success ? answer.answer : target;
      address = target;
    } else if (!answer.success) {
      addToContent(s, newLabel(QString::fromStdString(ResolutionLine(target, answer))));
      addToContent(s, newRuler());
      continue;
    } else {
      second = answer.answer;
      address = answer.answer;
    }
    addToContent(s, newLabel(headerText(target, second)));
    textTable* grid = createTable(2, kPingColumns);
    // No time text is wider (a reply comes within 4 s): the view never
    // relayouts its thousands of widgets while the probes come in.
    grid->reserveWidth(QStringLiteral("   TIMEOUT"));
    grid->reserveWidth(QStringLiteral("   8888 ms"));
    addToContent(s, grid);
    addToContent(s, newRuler());
    pings.emplace_back(std::move(address), grid);
  }
  // The tasks start in groups spread over the first second, so that a
  // thousand targets are not probed in one burst a second: a burst
  // overflows the kernel's queues on the way (lost replies) and lands a
  // thousand updates on the window at once. Within a group they start
  // together, which keeps the wake-ups (the CPU's cost) few.
  const std::size_t groups = (pings.size() + kPingGroup - 1) / kPingGroup;
  const auto spacing = std::min<std::chrono::nanoseconds>(
      50ms, std::chrono::nanoseconds(1s) / std::max<std::size_t>(groups, 1));
  for (std::size_t k = 0; k < pings.size(); ++k) {
    auto& [address, grid] = pings[k];
    const auto delay = spacing * static_cast<std::int64_t>(k / kPingGroup);
    // Counted before the start, so the count is right as soon as the view is.
    ++pingTasks;
    const bool started = job.start([address = std::move(address), grid, job, delay] {
      if (PauseFor(job.stop, delay)) runPingTask(address, grid, job);
      --pingTasks;
    });
    if (!started) --pingTasks;
  }
}

int livePingTasks() { return pingTasks.load(); }

void runPingTask(const std::string& address, QPointer<QObject> grid, const jobHandle& job) {
  int column = 0;
  while (!job.stop.stop_requested()) {
    const std::int64_t roundTrip = Ping(address).roundTrip;
    const bool replied = roundTrip > 0;
    const QColor color = replied ? kReplyColor : kLossColor;
    const QString marker = replied ? QStringLiteral("   !") : QStringLiteral("   .");
    const QString time = QStringLiteral("   ") + QString::fromStdString(PingTimeText(roundTrip));
    job.post(grid, [grid, column, marker, time, color] {
      auto* table = static_cast<textTable*>(grid.data());
      table->setCell(column, marker, color);
      table->setCell(kPingColumns + column, time, color);
    });
    if (++column == kPingColumns) {
      PauseFor(job.stop, 1s);
      job.post(grid, [grid] { static_cast<textTable*>(grid.data())->clearTexts(); });
      column = 0;
    }
    PauseFor(job.stop, 1s);
  }
}

}  // namespace hopvane::shell
