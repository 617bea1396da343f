#include "core/shell_state.h"

#include <QWidget>

#include "core/theme.h"

namespace hopvane::shell {

shellState::shellState() = default;
// Every widget lives under the window, so a destroyed shell leaves none behind
// and updates posted for them are dropped.
shellState::~shellState() { delete window; }

std::vector<QPushButton*> shellState::allButtons() const {
  std::vector<QPushButton*> all = bars.mainLeft;
  all.insert(all.end(), bars.mainRight.begin(), bars.mainRight.end());
  all.insert(all.end(), bars.result.begin(), bars.result.end());
  return all;
}

}  // namespace hopvane::shell
