// The label pass on arbitrary bytes: whatever was pasted, every label is
// valid UTF-8, bounded, free of controls and bidirectional characters, and
// belongs to a target ParseInput takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "../export_parsers.h"
#include "hopvane/names/labels.h"
#include "hopvane/names/parser.h"

namespace {

// Covers the C0 and C1 controls with DEL, the bidirectional marks, embeddings, overrides and
// isolates, and U+FEFF. TAB and line feed count as forbidden too.
bool Forbidden(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// The UTF-8 check must come first: the decoding loop below trusts the lead byte for the length and
// reads that many bytes without a bounds check.
void Check(const std::string& label) {
  if (label.empty() || !exporttest::IsValidUtf8(label)) std::abort();
  if (label.front() == ' ' || label.back() == ' ') std::abort();
  std::size_t chars = 0;
  for (std::size_t i = 0; i < label.size();) {
    const auto b = static_cast<unsigned char>(label[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2
    // 80 AE starts as 2, then becomes 0x80 and 0x202E, which is forbidden.
    char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(label[i + k]) & 0x3F);
    if (Forbidden(cp)) std::abort();
    ++chars;
    i += length;
  }
  if (chars > hopvane::kMaxLabelChars) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = hopvane::ParseInput(text);
  const auto& targets = std::get<std::vector<std::string>>(parsed);
  const std::unordered_set<std::string> taken(targets.begin(), targets.end());
  std::unordered_set<std::string> labelled;
  for (const hopvane::TargetLabel& l : hopvane::FindLabels(text)) {
    if (!taken.contains(l.target) || !labelled.insert(l.target).second) std::abort();
    Check(l.label);
  }
  const std::string typed = hopvane::CleanLabel(text);
  // An empty result means no label was left, which Check would reject.
  if (!typed.empty()) Check(typed);
  return 0;
}
