#include "views/views.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "core/entry_lists.h"
#include "core/job.h"
#include "core/shell_state.h"
#include "widgets/tappable_entry.h"
#include "widgets/vbox_center.h"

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

void dropInSlices(QPointer<QWidget> content, QPointer<QWidget> root);
constexpr const char* kDroppedContent = "droppedContent";

void discard(shellState& s, QWidget* doomed) {
  if (!doomed) return;
  rescuePersistent(s, doomed);
  if (auto* dropped = doomed->findChild<QWidget*>(QString::fromLatin1(kDroppedContent))) {
    // Hiding it (or turning its updates off) would visit every block of the
    // view: it goes below the new root, which covers it, and in slices.
    doomed->lower();
    // Nor does it lay out again when its toolbar goes: that would ask its
    // scroll container for the size of every block.
    if (QLayout* layout = doomed->layout()) layout->setEnabled(false);
    QTimer::singleShot(0, [content = QPointer<QWidget>(dropped), root = QPointer<QWidget>(doomed)] {
      dropInSlices(content, root);
    });
    return;
  }
  doomed->hide();
  // Later, not now: the tap being handled may come from inside it.
  doomed->deleteLater();
}

// Made inside the window (in the hidden holder), like every container a view
// switch makes: a widget that moves out of the window to a container of its
// own leaves the window's focus chain, a walk over every widget of the view.
QWidget* newBar(QWidget* holder, const std::vector<QPushButton*>& left,
                const std::vector<QPushButton*>& right) {
  auto* bar = new QWidget(holder);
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

void buildMainToolbar(shellState& s) {
  installBar(s, newBar(s.parking, s.bars.mainLeft, s.bars.mainRight));
}

void buildResultBar(shellState& s, QPushButton* first) {
  installBar(s, newBar(s.parking, {first}, {s.buttons.dark, s.buttons.light}));
}

void setRoot(shellState& s, QWidget* object) {
  releaseFromScrollArea(object);
  auto* root = new QWidget(s.parking);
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
  // With the pointer over the window, each child shown makes Qt look for the
  // widget under the pointer through all of content's children: quadratic
  // for a view of thousands of blocks. That search skips content meanwhile.
  if (wasEnabled_) content_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

contentBatch::~contentBatch() {
  if (!wasEnabled_) return;  // an outer batch lays out
  content_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  QLayout* layout = content_->layout();
  layout->setEnabled(true);
  layout->activate();
}

namespace {

// Deletes a dropped content's objects a slice at a time, in their order (so
// that each leaves its layout at the front), then the content and the root
// it was shown in, so that the window keeps answering meanwhile.
void dropInSlices(QPointer<QWidget> content, QPointer<QWidget> root) {
  constexpr int kSlice = 300;
  if (content) {
    // Out of the layout first: a paused layout does not notice a deletion.
    QLayout* layout = content->layout();
    for (int deleted = 0; deleted < kSlice && layout->count() > 0; ++deleted) {
      QLayoutItem* item = layout->takeAt(0);
      delete item->widget();
      delete item;
    }
    if (layout->count() > 0) {
      QTimer::singleShot(0, [content, root] { dropInSlices(content, root); });
      return;
    }
    delete content.data();
  }
  if (root) root->deleteLater();
}

// A view of thousands of blocks is dropped whole: a fresh content takes over
// at once, and the old one stays where it is, untouched (hiding or moving it
// would visit every block), until its root goes (see discard).
constexpr int kSwapAbove = 300;

bool swapContent(shellState& s) {
  QWidget* old = s.content;
  bool scrolled = false;
  for (QWidget* p = old->parentWidget(); p && !scrolled; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() == old) scrolled = true;
  }
  // Only the ping views hold so many blocks, always in their scroll containers.
  if (!scrolled || s.inputEntry->parentWidget() == old) return false;
  old->setObjectName(QString::fromLatin1(kDroppedContent));
  old->layout()->setEnabled(false);
  s.content = newContent(s.parking);
  return true;
}
}  // namespace

QWidget* newContent(QWidget* holder) {
  auto* content = new QWidget(holder);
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
  delete s.viewData.data();
  if (s.content->layout()->count() > kSwapAbove && swapContent(s)) return;
  clearContent(s);
}

void addToContent(shellState& s, QWidget* object) {
  s.content->layout()->addWidget(object);
  object->show();
}

void addToContentTop(shellState& s, QWidget* object) {
  static_cast<vBoxCenter*>(s.content->layout())->insertWidget(0, object);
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
  // Typing goes on where it was, whichever key or button brought the input back.
  s.inputEntry->setFocus();
}

void stopBackHandler(shellState& s) {
  stopJobsAndRunning(s);
  emptyContent(s);
  s.inputEntry->setPlainText(s.lastInput);
  s.inputEntry->setPlaceholderText(placeHolderText1);
  // A trace view's output entry, handed over, is the input entry from now on.
  offerLists(s.inputEntry);
  addToContent(s, s.inputEntry);
  buildMainToolbar(s);
  setRoot(s, s.content);
  resizeWindow(s);
  s.inputEntry->setFocus();
}

void clearHandler(shellState& s) {
  s.inputEntry->setPlainText(QString());
  emptyContent(s);
  s.inputEntry->setPlaceholderText(placeHolderText1);
  s.inputEntry->setVisibleRows(minRowVisible);
  addToContent(s, s.inputEntry);
  setRoot(s, s.content);
  resizeWindow(s);
  s.inputEntry->setFocus();
}

void licenseHandler(shellState& s) {
  s.inputEntry->setPlainText(QString());
  s.inputEntry->setPlaceholderText(s.licenseText);
}

}  // namespace hopvane::shell
