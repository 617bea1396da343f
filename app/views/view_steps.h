// The steps of a view that every command reading the input takes.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPlainTextEdit;

namespace hopvane::shell {

struct shellState;
struct taskStart;

// Parses the input entry's text. With no target to work on, the entry shows
// the parser's message or nothing, alone in content, and the answer is empty.
std::optional<std::vector<std::string>> takeTargets(shellState& s);

// Labels by target, as pasted beside the targets of the input text the
// command saved (labels.h). While a trace command runs, the traced target's
// label is under the address it resolved to as well.
using labelMap = std::unordered_map<std::string, std::string>;
labelMap inputLabels(const shellState& s);

// The label of a target shown by its name, else by its address; empty without one.
std::string labelOf(const labelMap& labels, const std::string& target, const std::string& address);

// The emptied input entry with the "Working ..." placeholder, alone in content.
void showWorking(shellState& s);

// A task of the view that did not start, said on a line of its own at the
// end of the entry where its results would have come.
void showTaskFailure(QPlainTextEdit* entry, const taskStart& start);

}  // namespace hopvane::shell
