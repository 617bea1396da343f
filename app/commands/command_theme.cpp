// DARK and LIGHT: the palette of the whole window, switched at once.
#include <QApplication>

#include "commands/commands.h"
#include "core/shell_state.h"
#include "core/theme.h"

namespace hopvane::shell {

void darkHandler(shellState& s) {
  s.theme->SetDark(true);
  s.theme->install(*s.app);
}

void lightHandler(shellState& s) {
  s.theme->SetDark(false);
  s.theme->install(*s.app);
}

}  // namespace hopvane::shell
