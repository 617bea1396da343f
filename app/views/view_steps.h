// The steps of a view that every command reading the input takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace hopvane::shell {

struct shellState;
struct taskStart;

// Parses the input entry's text. With no target to work on, the entry shows
// the parser's message or nothing, alone in content, and the answer is empty.
std::optional<std::vector<std::string>> takeTargets(shellState& s);

// The emptied input entry with the "Working ..." placeholder, alone in content.
void showWorking(shellState& s);

// A task of the view that did not start, said on a line of its own at the
// end of the entry where its results would have come.
void showTaskFailure(QPlainTextEdit* entry, const taskStart& start);

}  // namespace hopvane::shell
