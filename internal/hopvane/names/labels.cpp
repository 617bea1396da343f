#include "hopvane/names/labels.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "hopvane/names/parser.h"

namespace hopvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point of text at pos, and how many bytes it took. An ill-formed
// sequence gives U+FFFD for its first byte, and decoding goes on after it.
struct Decoded {
  char32_t cp;
  std::size_t length;
};

Decoded Decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return {kReplacement, 1};
  }
  if (pos + need >= text.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {kReplacement, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Controls and spaces of every kind: they part words and never show.
bool IsBlank(char32_t cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Characters that change how the text around them is shown, not what it says.
bool IsDropped(char32_t cp) {
  return cp == 0x061C || cp == 0x200B || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Table cells and CSV fields are words of their own.
bool IsCellSeparator(char32_t cp) { return cp == '|' || cp == ',' || cp == ';' || cp == '"'; }

struct Word {
  std::string_view raw;  // the bytes as pasted: what ParseInput would judge
  std::string clean;     // as a label shows it, at most kMaxLabelChars + 1 code points
  std::size_t chars = 0;
  bool truncated = false;
};

// The words of a line. Each keeps a bounded clean copy, so a line of
// megabytes costs its length in time and little more than its word count in memory.
std::vector<Word> Words(std::string_view line, bool cellsToo) {
  std::vector<Word> words;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t start = kNone;
  Word current;
  const auto finish = [&](std::size_t end) {
    if (start != kNone) {
      current.raw = line.substr(start, end - start);
      if (!current.clean.empty()) words.push_back(std::move(current));
    }
    current = Word{};
    start = kNone;
  };
  for (std::size_t pos = 0; pos < line.size();) {
    const Decoded d = Decode(line, pos);
    if (IsBlank(d.cp) || (cellsToo && IsCellSeparator(d.cp))) {
      finish(pos);
    } else {
      if (start == kNone) start = pos;
      if (!IsDropped(d.cp)) {
        if (current.chars <= kMaxLabelChars) {
          Append(current.clean, d.cp);
          ++current.chars;
        } else {
          current.truncated = true;
        }
      }
    }
    pos += d.length;
  }
  finish(line.size());
  return words;
}

// Joins words by one space and bounds the result.
std::string Join(const std::vector<const Word*>& words) {
  std::string out;
  std::size_t chars = 0;
  bool cut = false;
  for (const Word* w : words) {
    if (chars > 0) {
      if (chars + 1 > kMaxLabelChars) {
        cut = true;
        break;
      }
      out += ' ';
      ++chars;
    }
    for (std::size_t pos = 0; pos < w->clean.size();) {
      const Decoded d = Decode(w->clean, pos);
      if (chars == kMaxLabelChars) {
        cut = true;
        break;
      }
      out.append(w->clean, pos, d.length);
      ++chars;
      pos += d.length;
    }
    // The clean copy stopped short of the word: it is longer than any label.
    if (cut || w->truncated) {
      cut = true;
      break;
    }
  }
  if (!cut) return out;
  // Room for the ellipsis: one code point off the end, and no blank before it.
  std::size_t end = out.size();
  while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0x80) --end;
  if (end > 0) --end;
  while (end > 0 && out[end - 1] == ' ') --end;
  out.resize(end);
  out += "…";
  return out;
}

enum class Kind { kNone, kAddress, kName, kWord };

// Exactly the host names ParseInput's domain test accepts as a whole word.
bool IsHostName(std::string_view word) {
  const auto lastDot = word.rfind('.');
  if (lastDot == std::string_view::npos) return false;
  const std::string_view top = word.substr(lastDot + 1);
  if (top.size() < 2 || top.size() > 63) return false;
  for (const char c : top)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  std::size_t labelLength = 0;
  for (const char c : word.substr(0, lastDot + 1)) {
    if (c == '.') {
      if (labelLength == 0) return false;
      labelLength = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-') {
      ++labelLength;
    } else {
      return false;
    }
  }
  return true;
}

bool HasWordCharacter(std::string_view raw) {
  return std::any_of(raw.begin(), raw.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

struct Judged {
  Kind kind = Kind::kNone;
  std::string target;
};

// What ParseInput takes from the word alone, and of which kind it is.
Judged Judge(std::string_view raw) {
  if (!HasWordCharacter(raw)) return {};
  // An address or a host name has a dot; any other word is taken whole.
  if (raw.find('.') == std::string_view::npos) return {Kind::kWord, std::string(raw)};
  ParseResult parsed = ParseInput(raw);
  auto* list = std::get_if<std::vector<std::string>>(&parsed);
  if (list == nullptr || list->empty()) return {};
  std::string& target = list->front();
  if (CheckIPv4(target)) return {Kind::kAddress, std::move(target)};
  // Cut out of a URL, or a whole word that is a host name.
  if (target != raw || IsHostName(target)) return {Kind::kName, std::move(target)};
  return {Kind::kWord, std::move(target)};
}

bool OnlyOf(std::string_view word, std::string_view set) {
  return !word.empty() && word.find_first_not_of(set) == std::string_view::npos;
}

bool IsDigits(std::string_view word) { return OnlyOf(word, "0123456789"); }

// "---", ":---:", "===": the rules of Markdown and text tables.
bool IsTableRule(std::string_view word) { return OnlyOf(word, "-:=+_*~"); }

bool IsPrefixLength(std::string_view word) {
  return word.size() >= 2 && word.size() <= 4 && word[0] == '/' && IsDigits(word.substr(1));
}

// 03:22:16, 03:22:16.123, 2026-12-18, 2026-12-18T03:22:16.123+00:00, <134>, [12.5].
bool IsTimeOrDate(std::string_view word) {
  if (!OnlyOf(word, "0123456789:-.,+TZ[]<>")) return false;
  if (word.find_first_of("0123456789") == std::string_view::npos) return false;
  const bool isoDate = word.size() >= 10 && IsDigits(word.substr(0, 4)) && word[4] == '-' &&
                       IsDigits(word.substr(5, 2)) && word[7] == '-' && IsDigits(word.substr(8, 2));
  return isoDate || word.find(':') != std::string_view::npos || word.front() == '<' ||
         word.front() == '[';
}

// A mask, or an address ParseInput does not take from this word.
bool HoldsDottedQuad(std::string_view raw) {
  return std::count(raw.begin(), raw.end(), '.') >= 3 && !ParseIPv4(raw).empty();
}

bool IsMonth(std::string_view word) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::find(std::begin(kMonths), std::end(kMonths), word) != std::end(kMonths);
}

// Words of `ip addr` that say how, not which.
bool IsAddressFlag(std::string_view word) {
  static constexpr std::string_view kFlags[] = {
      "inet",      "inet6",      "brd",       "peer",       "scope",         "global",
      "host",      "link",       "site",      "dynamic",    "noprefixroute", "secondary",
      "temporary", "deprecated", "tentative", "mngtmpaddr", "permanent",     "forever"};
  return std::find(std::begin(kFlags), std::end(kFlags), word) != std::end(kFlags);
}

bool StartsComment(std::string_view raw) { return raw.starts_with('#') || raw.starts_with("//"); }

// The word with its comment marker ("#", "##", "//") taken off.
Word WithoutMarker(const Word& w) {
  const char marker = w.raw.front();
  const std::size_t cut = std::min(w.raw.find_first_not_of(marker), w.raw.size());
  Word rest;
  rest.raw = w.raw.substr(cut);
  // The marker is ASCII, so the clean copy starts with the same bytes.
  const std::size_t cleanCut = std::min(w.clean.find_first_not_of(marker), w.clean.size());
  rest.clean = w.clean.substr(cleanCut);
  rest.chars = w.chars > cleanCut ? w.chars - cleanCut : 0;
  rest.truncated = w.truncated;
  return rest;
}

// The comment of a line from the word that opens it: the rest of the line
// behind the marker, cut at blanks only, so that its commas and bars stay. A
// comment that is the last cell of a quoted field or a table row loses the
// quote or bar that closes the cell.
std::vector<Word> CommentFrom(std::string_view line, const Word& opening) {
  const auto start = static_cast<std::size_t>(opening.raw.data() - line.data());
  std::string_view rest = line.substr(start);
  rest.remove_prefix(std::min(rest.find_first_not_of(rest.front()), rest.size()));
  const std::size_t before =
      start == 0 ? std::string_view::npos : line.find_last_not_of(" \t", start - 1);
  if (before != std::string_view::npos && (line[before] == '"' || line[before] == '|')) {
    const std::size_t last = rest.find_last_not_of(" \t");
    if (last != std::string_view::npos && rest[last] == line[before]) rest = rest.substr(0, last);
  }
  return Words(rest, false);
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

// A log line's lead before its words: syslog's priority ("<134>", also glued
// to the month as in "<134>Dec 18"), then the kernel's time since boot
// ("[   12.500000]", as dmesg pads it). Their length in bytes, blanks after
// them included; 0 when the line has neither.
std::size_t LogLeadLength(std::string_view line) {
  std::size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < line.size() && IsBlankByte(line[pos])) ++pos;
  };
  const auto skipDigits = [&] {
    const std::size_t from = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    return pos - from;
  };
  std::size_t lead = 0;
  skipBlanks();
  if (pos < line.size() && line[pos] == '<') {
    ++pos;
    const std::size_t digits = skipDigits();
    if (digits == 0 || digits > 3 || pos >= line.size() || line[pos] != '>') return lead;
    ++pos;
    skipBlanks();
    lead = pos;
  }
  if (pos < line.size() && line[pos] == '[') {
    ++pos;
    skipBlanks();
    if (skipDigits() == 0) return lead;
    if (pos < line.size() && line[pos] == '.') {
      ++pos;
      skipDigits();
    }
    if (pos >= line.size() || line[pos] != ']') return lead;
    ++pos;
    skipBlanks();
    lead = pos;
  }
  return lead;
}

class LabelPass {
 public:
  explicit LabelPass(const std::vector<std::string>& targets)
      : targets_(targets.begin(), targets.end()) {}

  void Line(std::string_view line) {
    line.remove_prefix(LogLeadLength(line));
    std::vector<Word> words = Words(line, true);
    if (words.empty()) return;
    // A line commented out as a whole is still read, as the line behind its marker.
    if (StartsComment(words.front().raw)) {
      words.front() = WithoutMarker(words.front());
      if (words.front().clean.empty()) words.erase(words.begin());
    }
    std::vector<Word> comment;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!StartsComment(words[i].raw)) continue;
      comment = CommentFrom(line, words[i]);
      words.resize(i);
      break;
    }

    std::vector<Judged> judged;
    judged.reserve(words.size());
    for (const Word& w : words) judged.push_back(Judge(w.raw));

    const bool ipAddr =
        !words.empty() && (words.front().clean == "inet" || words.front().clean == "inet6");
    std::size_t addresses = 0;
    for (const Judged& j : judged) addresses += j.kind == Kind::kAddress ? 1 : 0;
    const bool hostsLine =
        !judged.empty() && judged.front().kind == Kind::kAddress && addresses == 1;

    std::vector<const Word*> plain;      // the label of every anchor
    std::vector<const Word*> withNames;  // a hosts line's address: its names too
    if (ipAddr) {
      const Word& last = words.back();
      if (judged.back().kind == Kind::kWord && !IsAddressFlag(last.clean)) plain.push_back(&last);
      withNames = plain;
    } else {
      // A syslog line's "Dec 18" before its time.
      const std::size_t from =
          words.size() >= 2 && IsMonth(words[0].clean) && IsDigits(words[1].clean) ? 2 : 0;
      for (std::size_t i = from; i < words.size(); ++i) {
        const Word& w = words[i];
        const Kind kind = judged[i].kind;
        if (kind == Kind::kAddress) continue;
        if (kind == Kind::kName) {
          if (i > 0) withNames.push_back(&w);
          continue;
        }
        if (HoldsDottedQuad(w.raw) || IsTableRule(w.clean) || IsPrefixLength(w.clean) ||
            IsTimeOrDate(w.clean))
          continue;
        plain.push_back(&w);
        withNames.push_back(&w);
      }
      for (const Word& w : comment) {
        plain.push_back(&w);
        withNames.push_back(&w);
      }
    }

    bool anchored = false;
    for (std::size_t i = 0; i < judged.size(); ++i) {
      const Judged& j = judged[i];
      if (j.kind != Kind::kAddress && j.kind != Kind::kName) continue;
      anchored = true;
      Give(j.target, (hostsLine && i == 0) ? withNames : plain);
    }
    // "server01 # backup box": a lone word and its comment.
    if (!anchored && judged.size() == 1 && judged.front().kind == Kind::kWord && !comment.empty()) {
      std::vector<const Word*> onlyComment;
      for (const Word& w : comment) onlyComment.push_back(&w);
      Give(judged.front().target, onlyComment);
    }
  }

  std::vector<TargetLabel> Take(const std::vector<std::string>& order) {
    std::vector<TargetLabel> out;
    for (const std::string& target : order) {
      auto found = labels_.find(target);
      if (found != labels_.end()) out.push_back({target, std::move(found->second)});
    }
    return out;
  }

 private:
  void Give(const std::string& target, const std::vector<const Word*>& words) {
    if (words.empty() || !targets_.contains(target) || labels_.contains(target)) return;
    std::string label = Join(words);
    if (!label.empty()) labels_.emplace(target, std::move(label));
  }

  std::unordered_set<std::string> targets_;
  std::unordered_map<std::string, std::string> labels_;
};

}  // namespace

std::vector<TargetLabel> FindLabels(std::string_view text) {
  const ParseResult parsed = ParseInput(text);
  const auto* targets = std::get_if<std::vector<std::string>>(&parsed);
  if (targets == nullptr) return {};
  return FindLabels(text, *targets);
}

std::vector<TargetLabel> FindLabels(std::string_view text,
                                    const std::vector<std::string>& targets) {
  if (targets.empty()) return {};
  LabelPass pass(targets);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    pass.Line(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return pass.Take(targets);
}

std::string CleanLabel(std::string_view text) {
  std::vector<Word> words = Words(text, false);
  std::vector<const Word*> all;
  all.reserve(words.size());
  for (const Word& w : words) all.push_back(&w);
  return Join(all);
}

std::string LabelledName(std::string_view label, std::string_view target) {
  if (label.empty()) return std::string(target);
  std::string name(label);
  name += " (";
  name += target;
  name += ')';
  return name;
}

}  // namespace hopvane
