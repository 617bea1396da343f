#include "pingview.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <span>
#include <unordered_set>

#include "commandsteps.h"
#include "hopvane/format.h"
#include "hopvane/parser.h"
#include "hopvane/probe_engine.h"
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

// One group in the probe engine for the whole view. Its events come on the
// engine's thread, a few at a time, and reach the grids in one post.
void startPings(const jobHandle& job, std::vector<std::pair<std::string, QPointer<textTable>>> pings) {
  std::vector<IpAddress> addresses;
  auto grids = std::make_shared<std::vector<QPointer<textTable>>>();
  for (auto& [address, grid] : pings) {
    const auto parsed = IpAddress::FromText(address);
    if (!parsed) continue;  // the views probe dotted quads only
    addresses.push_back(*parsed);
    grids->push_back(grid);
  }
  if (addresses.empty()) return;
  StartPingGroup(std::move(addresses), job.stop, [job, grids](std::span<const probe::PingEvent> events) {
    job.post(job.window, [grids, events = std::vector(events.begin(), events.end())] {
      for (const probe::PingEvent& event : events) {
        textTable* table = (*grids)[event.target].data();
        if (table == nullptr) continue;
        if (event.kind == probe::PingEvent::Kind::kWipe) {
          table->clearTexts();
          continue;
        }
        const bool replied = event.roundTrip > 0;
        const QColor color = replied ? kReplyColor : kLossColor;
        table->setCell(event.column, replied ? QStringLiteral("   !") : QStringLiteral("   ."), color);
        table->setCell(kPingColumns + event.column,
                       QStringLiteral("   ") + QString::fromStdString(PingTimeText(event.roundTrip)), color);
      }
    });
  });
}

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
  const contentBatch batch(s);
  emptyContent(s);
  std::vector<std::pair<std::string, QPointer<textTable>>> pings;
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
  startPings(job, std::move(pings));
}

int livePingTasks() { return static_cast<int>(LivePingTargets()); }

}  // namespace hopvane::shell
