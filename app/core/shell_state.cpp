#include "core/shell_state.h"

#include <QWidget>

#include "commands/command_table.h"
#include "core/theme.h"

namespace hopvane::shell {

shellState::shellState() = default;
// Every widget lives under the window, so a destroyed shell leaves none behind
// and updates posted for them are dropped.
shellState::~shellState() { delete window; }

std::vector<QPushButton*> shellState::allButtons() const {
  std::vector<QPushButton*> all;
  for (const commandEntry& command : commandTable()) all.push_back(buttons.*command.button);
  return all;
}

}  // namespace hopvane::shell
