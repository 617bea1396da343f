/*
 * Turns lookup answers and measured times into the strings a view displays. ViewOfTarget settles
 * what is shown, traced and pinged, and ViewHeader builds its line from that result.
 * FormatDuration takes its rounding from DisplayedMilliseconds, but PingTimeText leaves it to
 * printf, so 2,500,000 ns is "2 ms" as a ping and "3ms" as a duration. HopLine pads its columns by
 * characters, so that accented host names still line up.
 */
#include "hopvane/names/format.h"

#include <cstdio>
#include <cstdlib>

#include "hopvane/names/parser.h"

namespace hopvane {

std::string Bracketed(const std::string& text, const std::string& inBrackets) {
  return text + " [" + inBrackets + "]";
}

TargetView ViewOfTarget(const std::string& target, const Resolution& answer) {
  TargetView view;
  view.target = target;
  if (CheckIPv4(target)) {
    view.shown = answer.success ? answer.answer : target;
    view.address = target;
  } else if (answer.success) {
    view.shown = answer.answer;
    view.address = answer.answer;
  } else {
    view.failure = ResolutionLine(target, answer);
    // Returning here leaves shown and address empty and probe unset; only failure is filled in.
    return view;
  }
  view.probe = IpAddress::FromText(view.address);
  return view;
}

std::string ViewHeader(HeaderKind kind, const TargetView& view) {
  const std::string both = Bracketed(view.target, view.shown);
  if (kind == HeaderKind::kPing) return "Pinging " + both + " with 32 bytes of data:";
  return "Traceroute to " + both + ":\n\n";
}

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

// The sign is dropped before rounding, so -1,500,000 ns also gives 2 ms.
std::chrono::milliseconds DisplayedMilliseconds(std::chrono::nanoseconds duration) {
  const std::int64_t ns = std::llabs(duration.count());
  return std::chrono::milliseconds(ns / 1'000'000 + (ns % 1'000'000 >= 500'000 ? 1 : 0));
}

// For 60,250 ms the seconds are "0", the fraction ".250" is trimmed to ".25" and one minute
// remains, giving "1m0.25s".
std::string FormatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t ms = DisplayedMilliseconds(duration).count();
  if (ms == 0) return "0s";
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string seconds = std::to_string(ms / 1000 % 60);
  if (const std::int64_t fraction = ms % 1000; fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03lld", static_cast<long long>(fraction));
    // The fraction is not zero here, so trimming stops at a digit before it can reach the dot;
    // ".004" keeps its leading zeros.
    std::string text = digits;
    while (text.back() == '0') text.pop_back();
    seconds += text;
  }
  const std::int64_t minutes = ms / 60'000;
  if (minutes == 0) return seconds + "s";
  if (minutes < 60) return std::to_string(minutes) + "m" + seconds + "s";
  return std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60) + "m" + seconds + "s";
}

namespace {

// UTF-8 characters, not bytes: continuation bytes do not count.
std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Text already at or over the width is added whole and pushes later columns right.
void AppendLeft(std::string& line, const std::string& text, std::size_t width) {
  line += text;
  if (const std::size_t n = Characters(text); n < width) line.append(width - n, ' ');
}

}  // namespace

// Fewer than two strings make at() throw std::out_of_range.
std::string HopLine(const std::vector<std::string>& item) {
  std::string line;
  if (const std::size_t n = Characters(item.at(0)); n < 2) line.append(2 - n, ' ');
  line += item[0];
  line += '\t';
  // Starts at 2 because item[1] is the host text, which goes last.
  for (std::size_t i = 2; i < item.size(); ++i) {
    AppendLeft(line, item[i], 10);
    if (item[i] == "*") line += "      ";
    line += '\t';
  }
  AppendLeft(line, item.at(1), 45);
  return line;
}

}  // namespace hopvane
