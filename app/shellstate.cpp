#include "shellstate.h"

#include <QWidget>

#include "theme.h"

namespace hopvane::shell {

shellState::shellState() = default;
// Every widget lives under the window, so a destroyed shell leaves none behind
// and updates posted for them are dropped.
shellState::~shellState() { delete window; }

std::vector<QPushButton*> shellState::allButtons() const {
  const Buttons& b = buttons;
  return {b.parser, b.dnsPtr,   b.dnsPtrToIP, b.ping, b.trace, b.hopvane, b.traceLoop,
          b.ipConfig, b.clear, b.license,  b.dark, b.light, b.back,  b.stopBack};
}

}  // namespace hopvane::shell
