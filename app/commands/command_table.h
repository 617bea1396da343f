// Every button of the window in one table: its label, its handler, where the
// shell keeps it and which bar shows it. A new command is a row here and a
// handler of its own.
#pragma once

#include <QPushButton>
#include <QString>

#include <span>

#include "core/shell_state.h"

namespace hopvane::shell {

enum class commandBar {
  kMainLeft,   // the main toolbar, left to right
  kMainRight,  // the main toolbar after its stretch (the palettes)
  kResult,     // first on a result bar (BACK, STOP/BACK)
};

struct commandEntry {
  const char* label;  // UTF-8, shown exactly
  void (*handler)(shellState&);
  QPushButton* shellState::buttonSet::*button;
  commandBar bar;
  // In QKeySequence's portable form. Never a key the entry edits with:
  // Ctrl+digits and Ctrl+Shift+letters it leaves alone.
  const char* shortcut;
  const char* purpose;  // the tooltip's and screen readers' description
};

// "Ping every target about once a second (Ctrl+4)": the purpose and the
// shortcut as the platform spells it.
QString commandTip(const commandEntry& command);

// In the main toolbar's order, then the result bars' buttons.
std::span<const commandEntry> commandTable();

}  // namespace hopvane::shell
