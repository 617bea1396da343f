// Shift+F10 opens the context menu of the widget with the keyboard focus, as
// the Menu key does (the platform turns that one into a context menu event
// itself), so that every menu is reachable without a mouse.
#pragma once

class QApplication;

namespace hopvane::shell {

void installKeyboardMenus(QApplication& app);

}  // namespace hopvane::shell
