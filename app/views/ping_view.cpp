#include "views/ping_view.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <unordered_set>

#include "core/shell_state.h"
#include "core/width_ticker.h"
#include "hopvane/names/format.h"
#include "hopvane/probe/probe_engine.h"
#include "hopvane/stats/ping_stats.h"
#include "views/figure_lines.h"
#include "views/ping_stats.h"
#include "views/view_steps.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"
#include "widgets/text_table.h"

namespace hopvane::shell {

namespace {

using namespace std::chrono_literals;

constexpr int kRulerLength = 121;
const QString kStartFailureName = QStringLiteral("pingStartFailure");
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
  // The keyboard scrolls the vertical container inside; this one only
  // follows it, and never holds the focus in its place.
  area->setFocusPolicy(Qt::NoFocus);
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

QLabel* newRuler() { return newRulerLabel(QString(kRulerLength, QLatin1Char('#'))); }

// What a screen reader hears of a block after its header: the latest result
// in words, then the figures its tooltip shows.
QString pingBlockState(const PingFigures& figures) {
  if (figures.sent == 0) return QStringLiteral("last: waiting");
  QString last = figures.currentLoss || !figures.roundTrip
                     ? QStringLiteral("last: no reply")
                     : QStringLiteral("last: reply ") +
                           milliseconds(static_cast<double>(figures.roundTrip->last));
  QStringList parts{last};
  for (const QString& line : pingFigureLines(figures))
    parts << QString(line).replace(QStringLiteral("   "), QStringLiteral(", "));
  return parts.join(QStringLiteral(". "));
}

// What a slice hands the engine for one block.
struct blockPing {
  std::optional<IpAddress> address;  // none: every probe fails at once
  QPointer<textTable> grid;
  std::size_t statsIndex = 0;
};

// One group in the probe engine for a slice of the view. Its events come on
// the engine's thread, a few at a time, stamped there, and reach the grids
// and the statistics in one post. Whether the group started.
taskStart startPings(const jobHandle& job, pingStats* stats, std::vector<blockPing> pings) {
  std::vector<std::optional<IpAddress>> addresses;
  struct paintTargets {
    std::vector<QPointer<textTable>> grids;
    std::vector<std::size_t> statsIndex;
    QPointer<pingStats> stats;
  };
  auto targets = makeGuiOwned<paintTargets>();
  targets->stats = stats;
  for (auto& ping : pings) {
    addresses.push_back(ping.address);
    targets->grids.push_back(ping.grid);
    targets->statsIndex.push_back(ping.statsIndex);
  }
  if (addresses.empty()) return {};
  return job.startPings(std::move(addresses), [job,
                                               targets](std::span<const probe::PingEvent> events) {
    const WallTime at = std::chrono::system_clock::now();
    job.post(job.window, [targets, at, events = std::vector(events.begin(), events.end())] {
      for (const probe::PingEvent& event : events) {
        textTable* table = targets->grids[event.target].data();
        if (table == nullptr) continue;
        if (event.kind == probe::PingEvent::Kind::kWipe) {
          table->clearTexts();
          continue;
        }
        if (pingStats* stats = targets->stats.data())
          stats->record(targets->statsIndex[event.target], at, event);
        const bool replied = event.roundTrip > 0;
        table->noteResultKind(replied ? 1 : 0);
        const QColor color = replied ? kReplyColor : kLossColor;
        table->setCell(event.column, replied ? QStringLiteral("   !") : QStringLiteral("   ."),
                       color);
        table->setCell(
            kPingColumns + event.column,
            QStringLiteral("   ") + QString::fromStdString(PingTimeText(event.roundTrip)), color);
      }
    });
  });
}

}  // namespace

void showPingFrame(shellState& s) {
  auto* vertical = new verticalScroll;
  vertical->setAccessibleName(QStringLiteral("ping results"));
  vertical->setWidget(s.content);
  vertical->resize(kWindowWidth, kWindowHeight);
  QScrollArea* horizontal = horizontalScroll(vertical);
  horizontal->resize(kWindowWidth, kWindowHeight);
  buildResultBar(s, s.buttons.stopBack);
  setRoot(s, horizontal);
  showWorking(s);
  // The arrow and page keys scroll the view; Tab goes on to its blocks.
  vertical->setFocus();
}

namespace {

// One block of the view, before its widgets exist.
struct blockPlan {
  QString line;  // the header, or the resolution line of a name that failed
  TargetView view;
  bool alerting = true;
  QString label;  // pasted beside the target; not shown in the header
};

std::vector<blockPlan> planBlocks(std::vector<TargetView> views, pingAlerts alerts,
                                  const labelMap& labels) {
  std::vector<blockPlan> plans;
  plans.reserve(views.size());
  for (TargetView& view : views) {
    const std::string line =
        view.failure.empty() ? ViewHeader(HeaderKind::kPing, view) : view.failure;
    QString label = QString::fromStdString(labelOf(labels, view.target, view.address));
    plans.push_back({QString::fromStdString(line), std::move(view),
                     alerts == pingAlerts::kEveryTarget, std::move(label)});
  }
  if (!plans.empty()) plans.back().alerting = true;
  return plans;
}

// Blocks made per turn of the event loop: a view of ten thousand targets is
// built over a few seconds while the window keeps answering (STOP/BACK
// among others), and each slice's targets are probed as soon as it shows.
// A later slice also ends after about a frame's time once it holds a few
// blocks: each block shown under the pointer costs round trips to the X
// server, so on a loaded machine a fixed count would hold a click up for
// hundreds of milliseconds. The first slice is the handler's own and shows
// a view of up to 250 targets whole. The floor bounds the number of slices,
// each of which lays content out.
constexpr std::size_t kBlocksPerSlice = 250;
constexpr std::size_t kBlocksPerSliceAtLeast = 25;
constexpr std::chrono::milliseconds kSliceTime{15};

void buildSlice(shellState& s, const jobHandle& job,
                std::shared_ptr<const std::vector<blockPlan>> plans, std::size_t from) {
  const std::size_t last = std::min(plans->size(), from + kBlocksPerSlice);
  const auto sliceEnds = std::chrono::steady_clock::now() + kSliceTime;
  std::size_t to = from;
  auto* stats = qobject_cast<pingStats*>(s.viewData.data());
  if (stats == nullptr) {
    stats = new pingStats(s.content);
    s.viewData = stats;
  }
  std::vector<blockPing> pings;
  {
    const contentBatch batch(s);
    for (; to < last && (from == 0 || to < from + kBlocksPerSliceAtLeast ||
                         std::chrono::steady_clock::now() < sliceEnds);
         ++to) {
      const blockPlan& plan = (*plans)[to];
      QLabel* header = newLabel(plan.line);
      addToContent(s, header);
      if (!plan.view.address.empty()) {
        textTable* grid = createTable(2, kPingColumns);
        // No time text is wider (a reply comes within 4 s): the view never
        // relayouts its thousands of widgets while the probes come in.
        grid->reserveWidth(QStringLiteral("   TIMEOUT"));
        grid->reserveWidth(QStringLiteral("   8888 ms"));
        addToContent(s, grid);
        const std::size_t index = stats->add(header, grid, QString::fromStdString(plan.view.target),
                                             QString::fromStdString(plan.view.address), plan.line,
                                             plan.alerting, plan.label);
        // The grid stands for its block at the keyboard and to screen readers.
        grid->setFocusPolicy(Qt::StrongFocus);
        grid->setAccessibleName(plan.line);
        grid->setStateText([stats = QPointer<pingStats>(stats), index] {
          if (!stats) return QString();
          const pingTarget& t = stats->targets().at(index);
          const QString state = pingBlockState(t.stats.Summary());
          return t.label.isEmpty() ? state : QStringLiteral("Label: ") + t.label + ". " + state;
        });
        pings.push_back({plan.view.probe, grid, index});
      }
      addToContent(s, newRuler());
    }
  }
  if (const taskStart started = startPings(job, stats, std::move(pings)); !started) {
    // Said once, above the blocks; later slices try again.
    if (s.content->findChild<QLabel*>(kStartFailureName, Qt::FindDirectChildrenOnly) == nullptr) {
      QLabel* failure = newLabel(started.failureText());
      failure->setObjectName(kStartFailureName);
      addToContentTop(s, failure);
    }
  }
  if (to == plans->size()) return;
  // Dropped with the job: STOP/BACK ends the building too.
  job.postToShell([job, plans, to](shellState& shell) { buildSlice(shell, job, plans, to); });
}

}  // namespace

void showPingBlocks(shellState& s, const jobHandle& job, const ResolutionMap& thinned,
                    const std::vector<std::string>& order, pingAlerts alerts) {
  std::vector<TargetView> views;
  std::unordered_set<std::string> shown;
  for (const std::string& target : order) {
    const auto entry = thinned.find(target);
    // A target repeated in the order has its block once.
    if (entry == thinned.end() || !shown.insert(target).second) continue;
    views.push_back(ViewOfTarget(target, entry->second));
  }
  showPingBlocks(s, job, std::move(views), alerts);
}

void showPingBlocks(shellState& s, const jobHandle& job, std::vector<TargetView> targets,
                    pingAlerts alerts) {
  emptyContent(s);
  auto plans = std::make_shared<const std::vector<blockPlan>>(
      planBlocks(std::move(targets), alerts, inputLabels(s)));
  buildSlice(s, job, std::move(plans), 0);
}

}  // namespace hopvane::shell
