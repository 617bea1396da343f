#include "views.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTimer>
#include <QWidget>

#include "shellstate.h"
#include "tappableentry.h"
#include "vboxcenter.h"

namespace hopvane::shell {

namespace {

// A scroll area owns its widget: take it back before the area is dropped.
void releaseFromScrollArea(QWidget* widget) {
  for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() == widget) {
      area->takeWidget();
      return;
    }
}

// Moves the persistent widgets out of a container that is about to be dropped.
void rescuePersistent(shellState& s, QWidget* doomed) {
  auto rescue = [&](QWidget* w) {
    if (w && doomed->isAncestorOf(w)) {
      releaseFromScrollArea(w);
      w->setParent(s.parking);
    }
  };
  for (QPushButton* b : s.allButtons()) rescue(b);
  rescue(s.inputEntry);
  rescue(s.content);
}

void discard(shellState& s, QWidget* doomed) {
  if (!doomed) return;
  rescuePersistent(s, doomed);
  doomed->hide();
  // Later, not now: the tap being handled may come from inside it.
  doomed->deleteLater();
}

QWidget* newBar(std::initializer_list<QPushButton*> left, std::initializer_list<QPushButton*> right) {
  auto* bar = new QWidget;
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  auto add = [layout](QPushButton* b) {
    layout->addWidget(b);
    b->show();  // parked buttons were hidden by their move
  };
  for (QPushButton* b : left) add(b);
  layout->addStretch(1);
  for (QPushButton* b : right) add(b);
  return bar;
}

void installBar(shellState& s, QWidget* bar) {
  QWidget* old = s.toolbar;
  s.toolbar = bar;
  if (old == bar) return;
  // Buttons the new bar took are no longer inside the old one.
  discard(s, old);
}

}  // namespace

void stopAllJobs(shellState& s) {
  for (auto& cancel : s.jobs) cancel();
  s.jobs.clear();
}

std::pair<std::stop_token, std::function<void()>> addJob(shellState& s) {
  std::stop_source source;
  // request_stop is thread-safe and idempotent: a second call does nothing.
  std::function<void()> cancel = [source]() mutable { source.request_stop(); };
  s.jobs.push_back(cancel);
  return {source.get_token(), cancel};
}

void buildMainToolbar(shellState& s) {
  const auto& b = s.buttons;
  installBar(s, newBar({b.parser, b.dnsPtr, b.dnsPtrToIP, b.ping, b.trace, b.hopvane, b.traceLoop,
                        b.ipConfig, b.clear, b.license},
                       {b.dark, b.light}));
}

void buildResultBar(shellState& s, QPushButton* first) {
  installBar(s, newBar({first}, {s.buttons.dark, s.buttons.light}));
}

void setRoot(shellState& s, QWidget* object) {
  releaseFromScrollArea(object);
  auto* root = new QWidget;
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(s.toolbar);
  layout->addWidget(object, 1);
  QWidget* old = s.root;
  s.root = root;
  s.windowLayout->addWidget(root);
  if (old && old != root) {
    s.windowLayout->removeWidget(old);
    discard(s, old);
  }
}

contentBatch::contentBatch(shellState& s)
    : content_(s.content), wasEnabled_(s.content->layout()->isEnabled()) {
  content_->layout()->setEnabled(false);
}

contentBatch::~contentBatch() {
  if (!wasEnabled_) return;  // an outer batch lays out
  QLayout* layout = content_->layout();
  layout->setEnabled(true);
  layout->activate();
}

namespace {

// Deletes a dropped container's children a slice at a time, then the
// container itself, so that the window keeps answering meanwhile.
void dropInSlices(QWidget* doomed) {
  constexpr int kSlice = 1000;
  const QObjectList children = doomed->children();
  int deleted = 0;
  for (QObject* child : children) {
    if (!child->isWidgetType()) continue;
    if (deleted++ == kSlice) {
      QTimer::singleShot(0, doomed, [doomed] { dropInSlices(doomed); });
      return;
    }
    delete child;
  }
  delete doomed;
}

// A view of thousands of blocks is dropped whole: a fresh content takes the
// old one's place at once, and the old one goes in slices afterwards.
constexpr int kSwapAbove = 300;

void swapContent(shellState& s) {
  QWidget* old = s.content;
  const bool shown = !old->isHidden();
  if (s.inputEntry->parentWidget() == old) s.inputEntry->setParent(s.parking);
  s.content = newContent();
  if (QWidget* parent = old->parentWidget()) {
    QScrollArea* area = nullptr;
    for (QWidget* p = parent; p && !area; p = p->parentWidget()) {
      if (auto* a = qobject_cast<QScrollArea*>(p); a && a->widget() == old) area = a;
    }
    if (area) {
      area->takeWidget();
      area->setWidget(s.content);
    } else if (parent->layout()) {
      delete parent->layout()->replaceWidget(old, s.content);
    }
  }
  if (shown) s.content->show();
  old->hide();
  // Into the hidden holder, not out of the window: a widget without a parent
  // is a window of its own and would get a platform window on the way.
  old->setParent(s.parking);
  QTimer::singleShot(0, [old] { dropInSlices(old); });
}

}  // namespace

QWidget* newContent() {
  auto* content = new QWidget;
  new vBoxCenter(0, content);
  content->resize(kWindowWidth, kWindowHeight);
  return content;
}

namespace {

void clearContent(shellState& s) {
  const contentBatch batch(s);
  QLayout* layout = s.content->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      if (w == s.inputEntry) {
        w->setParent(s.parking);
      } else {
        delete w;
      }
    }
    delete item;
  }
}

}  // namespace

void emptyContent(shellState& s) {
  if (s.content->layout()->count() > kSwapAbove) {
    swapContent(s);
  } else {
    clearContent(s);
  }
}

void addToContent(shellState& s, QWidget* object) {
  s.content->layout()->addWidget(object);
  object->show();
}

void resizeWindow(shellState& s) { s.window->resize(kWindowWidth, kWindowHeight); }

void backHandler(shellState& s) {
  stopAllJobs(s);
  buildMainToolbar(s);
  emptyContent(s);
  addToContent(s, s.inputEntry);
  setRoot(s, s.content);
  resizeWindow(s);
  s.inputEntry->setPlainText(s.lastInput);
  s.inputEntry->setPlaceholderText(placeHolderText1);
}

void stopBackHandler(shellState& s) {
  for (auto& cancel : s.jobs) cancel();
  // Cleared only after every cancel: a task stops on whichever it notices first.
  s.running->store(false);
  s.jobs.clear();
  emptyContent(s);
  s.inputEntry->setPlainText(s.lastInput);
  s.inputEntry->setPlaceholderText(placeHolderText1);
  addToContent(s, s.inputEntry);
  buildMainToolbar(s);
  setRoot(s, s.content);
  resizeWindow(s);
}

void clearHandler(shellState& s) {
  s.inputEntry->setPlainText(QString());
  emptyContent(s);
  s.inputEntry->setPlaceholderText(placeHolderText1);
  s.inputEntry->setVisibleRows(minRowVisible);
  addToContent(s, s.inputEntry);
  setRoot(s, s.content);
  resizeWindow(s);
}

void licenseHandler(shellState& s) {
  s.inputEntry->setPlainText(QString());
  s.inputEntry->setPlaceholderText(s.licenseText);
}

}  // namespace hopvane::shell
