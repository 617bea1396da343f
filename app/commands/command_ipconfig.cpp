// IP CONFIG: the workstation's own IPv4 addresses replace the entry's text.
#include "commands/commands.h"
#include "core/shell_state.h"
#include "hopvane/system/ipconfig.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

void ipConfigHandler(shellState& s) {
  s.inputEntry->setPlainText(QString::fromStdString(IPConfig()));
}

}  // namespace hopvane::shell
