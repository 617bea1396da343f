// Target lists in the input entry: "Open list…", "Save list…" and the lists
// opened last in its context menu, and a text file dropped on it.
#pragma once

class QString;

namespace hopvane::shell {

class tappableEntry;

// Gives entry the list items of its menu and its file drops.
void offerLists(tappableEntry* entry);

// What the menu's dialogs and a drop come down to, once the path is known.
//
// Puts the text of the file at path into entry as a paste of it would, and
// remembers path among the recent lists. A file that is gone, not text or
// too large is refused with a message, and the entry stays as it was.
bool openList(tappableEntry* entry, const QString& path);
// Writes the entry's text to path exactly, as UTF-8, and remembers path; a
// failure shows a message and leaves an existing file as it was.
bool saveList(tappableEntry* entry, const QString& path);
// A recent list chosen from the menu: opened, or, when it is gone, taken
// off the recent lists with a message.
bool openRecentList(tappableEntry* entry, const QString& path);

// The object name of the message a refusal or failure shows (window-modal,
// without a loop of its own).
inline constexpr char kListMessageName[] = "listMessage";

}  // namespace hopvane::shell
