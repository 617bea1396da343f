// Keeps ruler labels (made by newRulerLabel, directly in content) at one "#"
// per 8 units of window width. Acts on width changes only.
#pragma once

#include <QObject>
#include <QTimer>

class QLabel;
class QString;
class QWidget;

namespace hopvane::shell {

struct shellState;

// A plain-text label marked as a ruler. Only marked labels are re-lengthened:
// a result line that happens to begin with "#" (a pasted "#123" that failed
// to resolve) keeps its text.
QLabel* newRulerLabel(const QString& text);

// Sets every ruler label directly in content to the length for width w.
void relengthenRulers(QWidget* content, float w);
// The ruler length for a window width: w x 0.125, truncated toward zero.
long long rulerLength(float w);

class widthTicker : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 100;
  explicit widthTicker(shellState& s, QObject* parent = nullptr);
  // One width check: what each tick does.
  void check();

 private:
  shellState& s_;
  QTimer timer_;
  float lastWidth_ = 980;
};

}  // namespace hopvane::shell
