// The trace views' texts on arbitrary items: reverse names come from DNS
// answers and can hold any bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hopvane/names/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t count = 0;
  if (size >= sizeof count) std::memcpy(&count, data, sizeof count);
  const std::chrono::nanoseconds duration(count);
  if (hopvane::FormatDuration(duration).empty()) std::abort();
  if (hopvane::PingTimeText(count).empty()) std::abort();

  // The rest, cut at line feeds, is one hop item of at least two strings.
  const std::size_t skip = size >= sizeof count ? sizeof count : 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + skip, size - skip);
  std::vector<std::string> item;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
    item.emplace_back(text.substr(start, end - start));
  item.emplace_back(text.substr(start));
  while (item.size() < 2) item.emplace_back();
  const std::string line = hopvane::HopLine(item);
  // Nothing is cut: every string of the item is in the line.
  for (const auto& part : item) {
    if (line.find(part) == std::string::npos) std::abort();
  }
  return 0;
}
