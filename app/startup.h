// Builds the whole shell: window, theme, input view, buttons and their handlers.
#pragma once

#include <memory>

class QApplication;

namespace hopvane::shell {

struct shellState;

// The window is built but not shown; the caller shows it and runs the loop.
std::unique_ptr<shellState> buildShell(QApplication& app);

}  // namespace hopvane::shell
