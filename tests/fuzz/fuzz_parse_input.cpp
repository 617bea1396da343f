// ParseInput and its helpers on arbitrary bytes: pasted text can hold
// anything, including invalid UTF-8 and NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "hopvane/names/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = hopvane::ParseInput(text);
  if (const auto* targets = std::get_if<std::vector<std::string>>(&result)) {
    // The list holds no repeats and no empty targets.
    std::unordered_set<std::string> seen;
    for (const auto& target : *targets) {
      if (target.empty() || !seen.insert(target).second) std::abort();
    }
  }
  // A quad found anywhere must itself check as a quad.
  const std::string quad = hopvane::ParseIPv4(text);
  if (!quad.empty() && !hopvane::CheckIPv4(quad)) std::abort();
  return 0;
}
