#include "hopvane/names/parser.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace hopvane {
namespace {

// RE2 gives the results these patterns are written for: Perl syntax,
// leftmost-first choice, \s as exactly [\t\n\f\r ], ASCII-only classes on
// UTF-8 text, and ^ $ at the ends of the whole text only.
constexpr std::string_view kSeparatorPattern = R"([\s\n]+)";
constexpr std::string_view kDomainPattern =
    R"(^(?:https?:\/\/)?([a-zA-Z0-9-]+(?:\.[a-zA-Z0-9-]+)*\.[a-zA-Z]{2,63})(?:\/|$))";
// Bounded at 15, but only "contains one such character" matters here.
constexpr std::string_view kHostWordPattern = R"([a-zA-Z0-9-]{1,15})";
// Unanchored on purpose: 10.0.0.0 holds the run 0.0.0.0 and is dropped too.
constexpr std::string_view kSubnetMaskPattern = R"((0|255)\.(0|255)\.(0|255)\.(0|255))";
constexpr std::string_view kDottedQuadPattern =
    R"(((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))";
constexpr std::string_view kWholeDottedQuadPattern =
    R"(^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)";

// Trimmed from both ends of every word, so pasted CSV fields come out bare.
constexpr std::string_view kCutSet = "\" ,";

// A failed pattern stays observable through ok() and error().
const RE2* Compile(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);  // The caller decides how a failure is reported.
  return new RE2(re2::StringPiece(pattern.data(), pattern.size()), options);
}

// For patterns whose failure can only be a programming error.
const RE2& MustCompile(std::string_view pattern) {
  const RE2* re = Compile(pattern);
  if (!re->ok()) {
    std::fprintf(stderr, "hopvane: cannot compile pattern %s: %s\n", re->pattern().c_str(),
                 re->error().c_str());
    std::abort();
  }
  return *re;
}

// The word patterns report a failure as a message of ParseInput and the
// whole-text check as false; the other two cannot fail on any input.
struct Patterns {
  const RE2& separator = MustCompile(kSeparatorPattern);
  const RE2& dottedQuad = MustCompile(kDottedQuadPattern);
  const RE2& domain = *Compile(kDomainPattern);
  const RE2& hostWord = *Compile(kHostWordPattern);
  const RE2& subnetMask = *Compile(kSubnetMaskPattern);
  const RE2& wholeDottedQuad = *Compile(kWholeDottedQuadPattern);
};

// Compiled once and never destroyed: background tasks may still be parsing
// while the process exits, after static destructors have run.
const Patterns& CompiledPatterns() {
  static const Patterns* const compiled = new Patterns;
  return *compiled;
}

re2::StringPiece Piece(std::string_view text) { return {text.data(), text.size()}; }

std::string_view View(re2::StringPiece piece) { return {piece.data(), piece.size()}; }

bool Contains(const RE2& re, std::string_view text) {
  return re.Match(Piece(text), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

// A view into text, so that ParseInput can keep it without copying.
std::string_view FindIPv4(std::string_view text) {
  re2::StringPiece match;
  if (!CompiledPatterns().dottedQuad.Match(Piece(text), 0, text.size(), RE2::UNANCHORED, &match, 1))
    return {};
  return View(match);
}

std::string_view TrimCutSet(std::string_view word) {
  const auto first = word.find_first_not_of(kCutSet);
  if (first == std::string_view::npos) return {};
  return word.substr(first, word.find_last_not_of(kCutSet) - first + 1);
}

// Calls take(word) for every piece of text between runs of separators,
// including the empty pieces before a leading or after a trailing run.
template <typename Take>
void ForEachWord(std::string_view text, Take take) {
  const RE2& separator = CompiledPatterns().separator;
  const re2::StringPiece whole = Piece(text);
  std::size_t pos = 0;
  re2::StringPiece run;
  while (separator.Match(whole, pos, text.size(), RE2::UNANCHORED, &run, 1)) {
    const auto runStart = static_cast<std::size_t>(run.data() - text.data());
    take(text.substr(pos, runStart - pos));
    pos = runStart + run.size();
  }
  take(text.substr(pos));
}

}  // namespace

ParseResult ParseInput(std::string_view text) {
  const Patterns& compiled = CompiledPatterns();
  const RE2& domain = compiled.domain;
  const RE2& hostWord = compiled.hostWord;
  const RE2& subnetMask = compiled.subnetMask;
  if (!domain.ok()) return "Error compiling regex: " + domain.error();
  if (!hostWord.ok()) return "Error compiling regex: " + hostWord.error();
  if (!subnetMask.ok()) return "Error compiling subnet mask regex: " + subnetMask.error();

  std::vector<std::string> targets;
  // Every item is a piece of text, so the set can hold views into it. One set
  // for addresses, host names and whole words alike.
  std::unordered_set<std::string_view> seen;
  const auto take = [&](std::string_view item) {
    if (!seen.insert(item).second) return false;
    targets.emplace_back(item);
    return true;
  };

  ForEachWord(text, [&](std::string_view word) {
    word = TrimCutSet(word);
    // A netmask run and a dotted quad both need three dots; most words of a
    // log have fewer, and counting is far cheaper than two searches.
    const bool threeDots = std::count(word.begin(), word.end(), '.') >= 3;
    if (threeDots && Contains(subnetMask, word)) return;

    const std::string_view address = threeDots ? FindIPv4(word) : std::string_view();
    if (!address.empty() && take(address)) return;

    // An address already taken lets the word compete as a name or a word.
    re2::StringPiece groups[2];
    if (domain.Match(Piece(word), 0, word.size(), RE2::UNANCHORED, groups, 2)) {
      take(View(groups[1]));  // A repeated host name does not fall back to the word.
      return;
    }

    if (Contains(hostWord, word)) take(word);
  });
  return targets;
}

std::string ParseIPv4(std::string_view text) { return std::string(FindIPv4(text)); }

bool CheckIPv4(std::string_view text) {
  const RE2& re = CompiledPatterns().wholeDottedQuad;
  return re.ok() && Contains(re, text);
}

}  // namespace hopvane
