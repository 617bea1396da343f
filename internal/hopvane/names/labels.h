// The names people already wrote beside their targets: "192.0.2.1 //PLC",
// a hosts line, a CSV or Markdown row of an inventory, `ip -4 addr` output.
//
// FindLabels reads the same text as ParseInput, line by line, and gives a
// label to the targets ParseInput takes from it; ParseInput itself is not
// touched. A line is cut into words at blanks (every C0 and C1 control,
// DEL, the Unicode spaces) and at `|` `,` `;` `"`, so that table cells and
// CSV fields are words too. Each word is judged as ParseInput judges a word:
//
// - The line's anchors are the words that are an address or a host name
//   with a dot (a URL gives its host). They take the label; the words
//   themselves never appear in it, with their scheme, path, port or /24.
// - The label is the line's other words, joined by one space: plain words
//   (which ParseInput takes as targets too: a hosts line's names are words
//   as well), and a comment after `#` or `//` at the start of a word, kept
//   as written to the end of the line ("# rack 4, row 2" gives "rack 4, row
//   2"; only the quote or bar that closes its CSV field or table cell goes).
//   Left out: words holding a dotted quad (masks, addresses ParseInput does
//   not take), table rules (`---`, `:--:`), prefix lengths (`/24`), times
//   and dates (`03:22:16`, `2026-12-18T03:22:16Z`), `<134>` and `[12.5]`,
//   and a log line's lead: syslog's priority, also glued to the month
//   ("<134>Dec 18"), the kernel's time ("[   12.500000]") and the leading
//   "Dec 18".
// - Every anchor of the line gets the label. A line that starts with an
//   address and holds no other address is a hosts line: its host names with
//   dots belong to the address's label as well ("192.0.2.1 core-sw1
//   core-sw1.example" labels 192.0.2.1 "core-sw1 core-sw1.example").
// - An `ip addr` line (first word `inet` or `inet6`) takes only its last
//   word, the interface, when it is a plain word.
// - A line without anchors labels a lone word before a comment
//   ("server01 # backup box"); a line that is a comment as a whole is read
//   as the line behind its marker ("# 192.0.2.1 old router").
// - The first line that gives a target a label wins; lines without words
//   beside their targets give none.
//
// Hostile text: invalid UTF-8 becomes U+FFFD; controls are blanks;
// bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069), U+200B and U+FEFF are dropped. A
// label holds at most kMaxLabelChars code points: a longer one is cut at a
// code point, ending in "…". Time and memory grow linearly with the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hopvane {

inline constexpr std::size_t kMaxLabelChars = 64;

struct TargetLabel {
  std::string target;  // as ParseInput gives it
  std::string label;   // never empty
  friend bool operator==(const TargetLabel&, const TargetLabel&) = default;
};

// The labelled targets, in the order of ParseInput's list.
std::vector<TargetLabel> FindLabels(std::string_view text);

// The same, for a caller that has ParseInput(text)'s list already: the text
// is not parsed again. Labels go to the targets of that list only, in its order.
std::vector<TargetLabel> FindLabels(std::string_view text, const std::vector<std::string>& targets);

// Any text made fit to be a label by the same rules: valid UTF-8, no
// controls or bidirectional characters, blanks collapsed to one space, trimmed
// and bounded. Empty when nothing is left. For labels typed by hand.
std::string CleanLabel(std::string_view text);

// How a labelled target is named where both count: "core-sw1 (198.51.100.7)";
// the target alone without a label.
std::string LabelledName(std::string_view label, std::string_view target);

}  // namespace hopvane
