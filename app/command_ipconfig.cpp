// IP CONFIG: the workstation's own IPv4 addresses replace the entry's text.
#include "commands.h"
#include "hopvane/ipconfig.h"
#include "shellstate.h"
#include "tappableentry.h"

namespace hopvane::shell {

void ipConfigHandler(shellState& s) {
  s.inputEntry->setPlainText(QString::fromStdString(IPConfig()));
}

}  // namespace hopvane::shell
