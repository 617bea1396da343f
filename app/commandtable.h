// Every button of the window in one table: its label, its handler, where the
// shell keeps it and which bar shows it. A new command is a row here and a
// handler of its own.
#pragma once

#include <QPushButton>

#include <span>

#include "shellstate.h"

namespace hopvane::shell {

enum class commandBar {
  mainLeft,   // the main toolbar, left to right
  mainRight,  // the main toolbar after its stretch (the palettes)
  result,     // first on a result bar (BACK, STOP/BACK)
};

struct commandEntry {
  const char* label;  // UTF-8, shown exactly
  void (*handler)(shellState&);
  QPushButton* shellState::Buttons::*button;
  commandBar bar;
};

// In the main toolbar's order, then the result bars' buttons.
std::span<const commandEntry> commandTable();

}  // namespace hopvane::shell
