// What every view shares: the bars, switching the window's root,
// and the handlers of BACK, STOP/BACK, CLEAR and LICENSE.
#pragma once

#include <QString>

#include <functional>
#include <stop_token>
#include <utility>

class QPushButton;
class QWidget;

namespace hopvane::shell {

struct shellState;

inline const QString kWorking = QStringLiteral("Working ...");
constexpr int kWindowWidth = 980;
constexpr int kWindowHeight = 537;

void buildMainToolbar(shellState& s);
// first is BACK or STOP/BACK; then a spacer, DARK and LIGHT.
void buildResultBar(shellState& s, QPushButton* first);
// A new root container: toolbar on top, object filling the rest.
void setRoot(shellState& s, QWidget* object);

// Empties content. The current input entry is kept for the next view; every
// other object in it is dropped for good.
void emptyContent(shellState& s);
// An empty content container: objects stacked top-down (vBoxCenter).
QWidget* newContent(QWidget* holder = nullptr);
void addToContent(shellState& s, QWidget* object);
// The same, above everything content holds.
void addToContentTop(shellState& s, QWidget* object);

// Lays content out once for many objects added or removed while it lives:
// showing or deleting a child of a visible container lays out all of its
// children again, which for the ten thousand blocks of a large view is
// quadratic. GUI thread only.
class contentBatch {
 public:
  explicit contentBatch(shellState& s);
  ~contentBatch();
  contentBatch(const contentBatch&) = delete;
  contentBatch& operator=(const contentBatch&) = delete;

 private:
  QWidget* content_;
  bool wasEnabled_;
};
void resizeWindow(shellState& s);

void backHandler(shellState& s);
void stopBackHandler(shellState& s);
void clearHandler(shellState& s);
void licenseHandler(shellState& s);

}  // namespace hopvane::shell
