#include "hopvane/format.h"

#include <cstdio>

namespace hopvane {

std::string ResolutionLine(const std::string& target, const Resolution& resolution) {
  return target + ": " + resolution.answer;
}

std::string PingTimeText(std::int64_t roundTrip) {
  if (roundTrip <= 0) return "TIMEOUT";
  if (roundTrip < 500'000) return "< 1 ms";
  // printf rounds the exact binary value half to even: 0.5 -> 0, 1.5 and 2.5 -> 2.
  char text[64];
  std::snprintf(text, sizeof text, "%.0f ms", static_cast<double>(roundTrip) / 1e6);
  return text;
}

}  // namespace hopvane
