// Extracts targets (host names and IPv4 addresses) from free text.
//
// ParseInput cuts the text into words and takes at most one target from
// each: its first dotted quad, or else the host name of a URL-like word, or
// else the whole word. The list keeps the order of first appearance, holds
// no repeats (compared exactly, case-sensitive) and has no length limit.
// Words containing a 0-or-255 netmask run are dropped.
//
// All three functions are safe to call from any thread at the same time.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hopvane {

// The target list, or a message when a pattern could not be compiled.
using ParseResult = std::variant<std::vector<std::string>, std::string>;

ParseResult ParseInput(std::string_view text);

// The leftmost dotted-quad run anywhere in the text, or "" when there is
// none. The run may be cut out of a longer number: "1.2.3.4567" gives
// "1.2.3.45", "256.1.1.1" gives "56.1.1.1".
std::string ParseIPv4(std::string_view text);

// True when the whole text is a dotted quad; leading zeros are accepted.
bool CheckIPv4(std::string_view text);

}  // namespace hopvane
