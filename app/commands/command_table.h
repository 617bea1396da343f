// Every button of the window in one table: its label, its handler, where the
// shell keeps it and which bar shows it. A new command is a row here and a
// handler of its own.
#pragma once

#include <QPushButton>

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
};

// In the main toolbar's order, then the result bars' buttons.
std::span<const commandEntry> commandTable();

}  // namespace hopvane::shell
