// Hopvane: a one-window tool for everyday network troubleshooting.
#include <QApplication>
#include <QWidget>

#include "core/metadata.h"
#include "core/process.h"
#include "core/shell_state.h"
#include "hopvane/system/fdlimit.h"
#include "startup.h"

int main(int argc, char** argv) {
  using namespace hopvane::shell;
  // Every probe in flight holds a raw socket: a thousand silent targets need
  // more descriptors than the usual soft limit.
  hopvane::RaiseOpenFileLimit();
  registerMetadata();
  QApplication app(argc, argv);
  auto state = buildShell(app);
  state->window->show();
  const int code = QApplication::exec();
  // Running pings and traces are abandoned, not stopped.
  endProcess(code);
}
