/*
 * Turns rows of ping and trace statistics into a text report, CSV or JSON, built in memory and
 * returned as a string. A table of columns per row type drives the three formats: each entry has a
 * function that takes a row and gives optional text, and the writers decide how an absent value,
 * quoting and alignment look. Cell text is decoded and cleaned as it is written, not when the cell
 * is made. JSON adds members that have no column, such as a target's history, outages and minutes.
 * The functions keep no state between calls, and the public ones at the end choose a table, a row
 * type and a layout.
 */
#include "hopvane/stats/stats_export.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace hopvane::report {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Calls `emit` with each code point of `text`, U+FFFD for each maximal
// subpart of an ill-formed sequence (Unicode's table of well-formed bytes).
template <typename Emit>
void Decode(std::string_view text, Emit&& emit) {
  // The bytes are compared as unsigned: where char is signed, a byte such as 0xE2 would otherwise
  // be negative and pass for ASCII.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      emit(char32_t{lead});
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      // Reached by stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards, none of which can start
      // a character. One byte is consumed, so a run of them gives one replacement each.
      emit(kReplacement);
      ++i;
      continue;
    }
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. For E2 82 AC that gives 2, then the loop makes 0x82 and finally 0x20AC, the euro sign.
    char32_t c = lead & (0xFF >> (length + 1));
    std::size_t n = 1;
    // Stops at the first byte that cannot continue the sequence, or at the end of the text. Only
    // the second byte has the narrowed range; later ones take 0x80 to 0xBF.
    for (; n < length && i + n < text.size(); ++n) {
      const unsigned char b = byte(i + n);
      if (b < (n == 1 ? low : 0x80) || b > (n == 1 ? high : 0xBF)) break;
      c = c << 6 | (b & 0x3F);
    }
    emit(n == length ? c : kReplacement);
    // Steps over the bytes accepted, not the one that broke the sequence, which is read again as a
    // lead: E2 82 41 gives U+FFFD and then "A". As n is at least 1, the loop always advances.
    i += n;
  }
}

// The reverse of Decode, choosing the length by the size of the code point: U+00B5 becomes C2 B5.
// It does not check for surrogates or values above U+10FFFF, so callers must pass a valid code
// point, as Decode emits.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool LineBreakOrTab(char32_t c) { return c == '\t' || c == '\r' || c == '\n'; }

// Covers the C0 range, DEL and the C1 range. TAB, CR and LF are in it too, so Clean has to test
// for those three first or they would be replaced.
bool Control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Valid UTF-8 without controls other than TAB, CR and LF; with `oneLine`,
// those three become spaces.
std::string Clean(std::string_view text, bool oneLine) {
  std::string out;
  // A first guess, not a limit: an invalid byte or an ASCII control grows from one byte to the
  // three of U+FFFD.
  out.reserve(text.size());
  Decode(text, [&](char32_t c) {
    if (LineBreakOrTab(c)) {
      // Each of the three becomes a space of its own, so a CR LF pair leaves two spaces.
      AppendUtf8(out, oneLine ? U' ' : c);
    } else {
      AppendUtf8(out, Control(c) ? kReplacement : c);
    }
  });
  return out;
}

// Columns a monospace terminal gives a character: 2 for the East Asian wide
// blocks and the emoji, 0 for combining marks, joiners and variation
// selectors. A rough wcwidth() that does not hang on the locale.
int Columns(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kZero[] = {{0x0300, 0x036F}, {0x200B, 0x200F},
                                                            {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
                                                            {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
  static constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  const auto in = [c](const auto& ranges) {
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
  };
  if (in(kZero)) return 0;
  return in(kWide) ? 2 : 1;
}

// Sums display columns, not bytes: two CJK ideographs are six bytes but count 4. The text must be
// cleaned first, because Columns gives a TAB or line break a width of 1, which is not how a
// terminal shows it.
std::size_t Width(std::string_view cleanText) {
  std::size_t width = 0;
  Decode(cleanText, [&](char32_t c) { width += static_cast<std::size_t>(Columns(c)); });
  return width;
}

// --- Numbers and times -----------------------------------------------------

// `value` (not negative) in at least `digits` digits. No std::to_string: a
// report of ten thousand histories writes ten million times.
void AppendDigits(std::string& out, std::int64_t value, int digits) {
  // A 64-bit value has at most 20 digits, so 24 chars hold it; `digits` must not exceed 24 either,
  // as the padding loop does not check. The largest passed here is 4.
  char text[24];
  char* const end = text + sizeof text;
  char* p = end;
  auto rest = static_cast<std::uint64_t>(value);
  // Fills the buffer from its end backwards. The body runs once even for zero, which gives "0";
  // the padding after it then turns 7 with three digits into "007".
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (end - p < digits) *--p = '0';
  out.append(p, end);
}

// `scaled` rounded to an integer, halves away from zero, written with its
// last `decimals` digits after the point; absent when it is not a number or
// out of range.
std::optional<std::string> Decimal(double scaled, int decimals) {
  const double rounded = std::round(scaled);
  // The limit lies just below 2^63, about 9.22e18, so the cast to int64 is defined and the
  // negation below cannot overflow. NaN and infinity survive std::round and are caught here as
  // well.
  if (!std::isfinite(rounded) || std::fabs(rounded) >= 9e18) return std::nullopt;
  auto n = static_cast<std::int64_t>(rounded);
  std::string out;
  // The sign is written apart because the integer part may be zero: -500 with three decimals is
  // "-0.500". A value that rounds to zero gets no sign.
  if (n < 0) {
    out += '-';
    n = -n;
  }
  // Splits the integer at the decimal point: 1005 with three decimals has unit 1000, giving 1 and
  // 5, and padding the 5 to three digits makes "1.005". Without the padding it would read 1.5.
  std::int64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  AppendDigits(out, n / unit, 1);
  out += '.';
  AppendDigits(out, n % unit, decimals);
  return out;
}

// Nanoseconds as milliseconds. Integers below 2^53 divide exactly enough that
// a half µs rounds the same whether it comes from an int64 or from a mean.
std::optional<std::string> Ms(double ns) { return Decimal(ns / 1000.0, 3); }

// Passes an absent value through, so figures that may not exist yet can be handed over directly.
// The dereferenced call goes to the overload for double.
std::optional<std::string> Ms(const std::optional<double>& ns) {
  if (!ns) return std::nullopt;
  return Ms(*ns);
}

std::optional<std::string> Percent(const std::optional<double>& percent) {
  if (!percent) return std::nullopt;
  return Decimal(*percent * 100.0, 2);
}

// UTC, ISO 8601: "2026-12-16T21:04:05Z", or with `millis` "...05.123Z".
void AppendIsoTime(std::string& out, WallTime at, bool millis) {
  using namespace std::chrono;
  // Rounds down rather than to the nearest, so 5.9996 s is written as 05.999 and never runs into
  // the next second. Taking the floor again for the day keeps the time of day from going negative
  // for instants before 1970.
  const auto ms = floor<milliseconds>(at.time_since_epoch());
  const auto day = floor<days>(ms);
  const year_month_day date{sys_days{day}};
  const hh_mm_ss time{ms - day};
  AppendDigits(out, static_cast<int>(date.year()), 4);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendDigits(out, time.hours().count(), 2);
  out += ':';
  AppendDigits(out, time.minutes().count(), 2);
  out += ':';
  AppendDigits(out, time.seconds().count(), 2);
  if (millis) {
    out += '.';
    AppendDigits(out, time.subseconds().count(), 3);
  }
  out += 'Z';
}

// For cells, titles and single JSON members. The ping history calls AppendIsoTime on the output
// itself and so makes no string per sample.
std::string IsoTime(WallTime at, bool millis) {
  std::string out;
  AppendIsoTime(out, at, millis);
  return out;
}

// --- The columns ----------------------------------------------------------------
//
// One table per view holds everything about a column: its name in the CSV
// header and in the JSON, its title in the text report, what it means (the
// JSON's "columns"), and its value in a row. The CSV's columns come in the
// table's order and the first ones are pinned: new columns go at the end.

// A value as it is written; absent: an empty CSV field, null in JSON, the
// column's `absent` in the text. Text is cleaned when it is written.
using Cell = std::optional<std::string>;

// An aggregate filled by position, so the order of its fields matters to every table below. The
// functions are lambdas without captures, which convert to plain pointers and let the tables be
// constexpr.
template <typename Row>
struct Column {
  const char* key;      // CSV header and JSON member
  const char* title;    // text report; nullptr leaves the column out of it
  // The value function of such a column must give plain number text: its cells skip the quoting of
  // JsonString and the CSV's formula guard, so "-1.5" stays a number and does not turn into
  // "'-1.5".
  bool number;          // bare in JSON, right-aligned in the text
  const char* meaning;  // the JSON's "columns"
  Cell (*value)(const Row&);
  const char* absent = "-";  // text report
};

// Treats an empty string as no value, so JSON has null instead of "" and the text report shows the
// column's `absent`.
Cell Text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// A count is never absent: zero is written as 0.
Cell Count(std::int64_t n) { return std::to_string(n); }

Cell Time(const std::optional<WallTime>& at) {
  if (!at) return std::nullopt;
  return IsoTime(*at, true);
}

// This and the helpers after it each write one figure of a summary. Without a summary the figure
// is absent, so no report shows a 0.000 that would read as a measured time.
Cell LastMs(const std::optional<RoundTripSummary>& r) {
  return r ? Ms(static_cast<double>(r->last)) : std::nullopt;
}
Cell MinMs(const std::optional<RoundTripSummary>& r) {
  return r ? Ms(static_cast<double>(r->min)) : std::nullopt;
}
Cell AvgMs(const std::optional<RoundTripSummary>& r) { return r ? Ms(r->mean) : std::nullopt; }
Cell MaxMs(const std::optional<RoundTripSummary>& r) {
  return r ? Ms(static_cast<double>(r->max)) : std::nullopt;
}
Cell StdevMs(const std::optional<RoundTripSummary>& r) { return r ? Ms(r->stdev) : std::nullopt; }
// By its column's meaning the jitter is null before the second reply, so it can be absent although
// there is a summary.
Cell JitterMs(const std::optional<RoundTripSummary>& r) { return r ? Ms(r->jitter) : std::nullopt; }

constexpr const char* kMinMeaning = "shortest round trip, ms";
constexpr const char* kAvgMeaning = "mean round trip, ms";
constexpr const char* kMaxMeaning = "longest round trip, ms";
constexpr const char* kStdevMeaning =
    "standard deviation of the round trips, of the population (divided by their number, not by "
    "one less), ms";

constexpr const char* kLabelMeaning =
    "the words pasted beside the target (a comment, a host name column, a description), or the "
    "label given by Rename; null without one";

// The target's lambda spells out its return type because it returns a std::string: deduced, the
// type would not match the pointer in Column. It also bypasses Text, so an empty target is "" in
// JSON, not null. Besides the CSV's header and fields, the order of entries sets the order of the
// text columns and of the JSON members.
constexpr Column<PingRow> kPingColumns[] = {
    {"target", "Target", false, "the target as it was pasted",
     [](const PingRow& r) -> Cell { return r.target; }},
    {"address", "Address", false, "the address probed; null when the name did not resolve",
     [](const PingRow& r) { return Text(r.address); }},
    {"sent", "Sent", true,
     "probes whose result is known: received, lost, not_sent and uncertain together",
     [](const PingRow& r) { return Count(r.figures.sent); }},
    {"received", "Recv", true, "probes answered by an echo reply",
     [](const PingRow& r) { return Count(r.figures.replies); }},
    {"loss_pct", "Loss%", true,
     "probes lost on the network, in percent of those received or lost (not_sent and uncertain "
     "left out); null before any",
     [](const PingRow& r) { return Percent(r.figures.lossPercent); }},
    {"last_ms", "Last", true, "round trip of the latest reply, ms",
     [](const PingRow& r) { return LastMs(r.figures.roundTrip); }},
    {"min_ms", "Min", true, kMinMeaning,
     [](const PingRow& r) { return MinMs(r.figures.roundTrip); }},
    {"avg_ms", "Avg", true, kAvgMeaning,
     [](const PingRow& r) { return AvgMs(r.figures.roundTrip); }},
    {"max_ms", "Max", true, kMaxMeaning,
     [](const PingRow& r) { return MaxMs(r.figures.roundTrip); }},
    {"stdev_ms", "StDev", true, kStdevMeaning,
     [](const PingRow& r) { return StdevMs(r.figures.roundTrip); }},
    {"jitter_ms", "Jitter", true,
     "mean absolute difference between the round trips of successive replies, losses between "
     "them skipped; null before the second reply, ms",
     [](const PingRow& r) { return JitterMs(r.figures.roundTrip); }},
    // The text report has the period in its title.
    {"first_probe", nullptr, false,
     "when the first probe happened, UTC: a reply when it came, a probe without one when it was "
     "sent",
     [](const PingRow& r) { return Time(r.figures.firstProbe); }},
    {"last_probe", nullptr, false, "when the latest probe happened, UTC, as first_probe",
     [](const PingRow& r) { return Time(r.figures.lastProbe); }},
    {"lost", "Lost", true,
     "probes without a reply by the deadline while nothing on this computer stood in the way: "
     "the network's loss",
     [](const PingRow& r) { return Count(r.figures.lost); }},
    {"not_sent", "NotSent", true,
     "probes this computer could not send (the send failed here); not network loss",
     [](const PingRow& r) { return Count(r.figures.notSent); }},
    {"uncertain", "Uncertain", true,
     "probes without a reply judged while this computer dropped replies meant for it: the reply "
     "may have come and been dropped here; not network loss",
     [](const PingRow& r) { return Count(r.figures.uncertain); }},
    {"label", "Label", false, kLabelMeaning, [](const PingRow& r) { return Text(r.label); }},
};

// Has no column for the target of the trace; a row is told apart by its hop number. An absent
// address shows as "*" in the text, where the other columns show "-".
constexpr Column<HopRow> kHopColumns[] = {
    {"hop", "Hop", true, "hop number: the time-to-live of its probes",
     [](const HopRow& r) { return Count(r.hop); }},
    {"address", "Address", false, "the address that answered last; null before any answered",
     [](const HopRow& r) { return Text(r.address); }, "*"},
    {"name", "Name", false, "the reverse name of that address; null when it has none",
     [](const HopRow& r) { return Text(r.name); }},
    {"sent", "Sent", true, "probes sent to this hop, over all runs",
     [](const HopRow& r) { return Count(r.figures.probes); }},
    {"received", "Recv", true, "probes answered with a time exceeded or an echo reply",
     [](const HopRow& r) { return Count(r.figures.answers); }},
    {"loss_pct", "Loss%", true, "probes without such an answer, in percent of those sent",
     [](const HopRow& r) { return Percent(r.figures.lossPercent); }},
    {"last_ms", "Last", true,
     "round trip of the latest answer, as measured (the lines of the view round it to whole "
     "milliseconds), ms",
     [](const HopRow& r) { return LastMs(r.figures.roundTrip); }},
    {"min_ms", "Min", true, kMinMeaning,
     [](const HopRow& r) { return MinMs(r.figures.roundTrip); }},
    {"avg_ms", "Avg", true, kAvgMeaning,
     [](const HopRow& r) { return AvgMs(r.figures.roundTrip); }},
    {"max_ms", "Max", true, kMaxMeaning,
     [](const HopRow& r) { return MaxMs(r.figures.roundTrip); }},
    {"stdev_ms", "StDev", true, kStdevMeaning,
     [](const HopRow& r) { return StdevMs(r.figures.roundTrip); }},
    {"route_changes", "Changes", true,
     "runs whose set of answering addresses differed from the route (the set of the run that set "
     "it); a run with a probe unanswered counts only when it brings an address outside the route",
     [](const HopRow& r) { return Count(r.figures.routeChanges); }},
    {"first_probe", nullptr, false, "when the first run's probes of this hop were done, UTC",
     [](const HopRow& r) { return Time(r.figures.firstProbe); }},
    {"last_probe", nullptr, false, "when the latest run's probes of this hop were done, UTC",
     [](const HopRow& r) { return Time(r.figures.lastProbe); }},
    {"label", "Label", false, kLabelMeaning, [](const HopRow& r) { return Text(r.label); }},
};

// One outage of a target: a line of OutageCsv and of the text's section.
struct OutageLine {
  // Both pointers borrow from the caller's rows, which must outlive the line and stay unchanged
  // while it is in use.
  const PingRow* row;
  const Outage* outage;
};

// Dividing by 1e6 gives ms, the thousandths of a second that Decimal needs: 90,250,000,000 ns
// becomes 90250 and is written "90.250".
Cell Seconds(std::chrono::nanoseconds length) {
  return Decimal(static_cast<double>(length.count()) / 1e6, 3);
}

// While an outage is ongoing its `to` is not shown: up_at is empty in the CSV and "still down" in
// the text. The duration is still filled in, so a reader has to use up_at, not duration_s, to tell
// whether the outage is over.
constexpr Column<OutageLine> kOutageColumns[] = {
    {"target", "Target", false, "the target as it was pasted",
     [](const OutageLine& l) -> Cell { return l.row->target; }},
    {"address", "Address", false, "the address probed",
     [](const OutageLine& l) { return Text(l.row->address); }},
    {"down_at", "Down at", false, "send time of the first lost probe, UTC",
     [](const OutageLine& l) { return Time(l.outage->from); }},
    {"up_at", "Up at", false,
     "time of the first reply of those that brought it back, UTC; null while down",
     [](const OutageLine& l) { return l.outage->ongoing ? std::nullopt : Time(l.outage->to); },
     "still down"},
    {"duration_s", "Seconds", true, "length, s; while down up to the latest probe",
     [](const OutageLine& l) { return Seconds(l.outage->Duration()); }},
    {"probes_lost", "Lost", true, "probes lost on the network within it",
     [](const OutageLine& l) { return Count(l.outage->lost); }},
    {"label", "Label", false, kLabelMeaning,
     [](const OutageLine& l) { return Text(l.row->label); }},
};

// Keeps the order of the rows and, within a row, of its outages. A target appears once per outage,
// and one without outages not at all. The parameter must not be a temporary that dies before the
// result, which points into it.
std::vector<OutageLine> OutageLines(const std::vector<PingRow>& rows) {
  std::vector<OutageLine> lines;
  for (const PingRow& row : rows)
    for (const Outage& outage : row.outages) lines.push_back({&row, &outage});
  return lines;
}

// Row cannot be deduced from a built-in array passed as a span, so callers name it, as in
// Keys<PingRow>. The same holds for the other templates that take a table.
template <typename Row>
std::vector<std::string> Keys(std::span<const Column<Row>> columns) {
  std::vector<std::string> keys;
  for (const Column<Row>& column : columns) keys.emplace_back(column.key);
  return keys;
}

// --- Text --------------------------------------------------------------------

// A header line and a line per row, aligned.
template <typename Row>
std::string TextTable(std::span<const Column<Row>> all, const std::vector<Row>& rows) {
  // Works in two passes, since a column's width is known only after its last cell: first every
  // cell is made and measured, then the lines are put together.
  std::vector<const Column<Row>*> columns;
  for (const Column<Row>& column : all)
    if (column.title != nullptr) columns.push_back(&column);
  std::vector<std::vector<std::string>> lines;
  // One line more than the rows, for the header. With the room taken in advance, the references
  // returned by emplace_back below are not invalidated as lines are added.
  lines.reserve(rows.size() + 1);
  auto& header = lines.emplace_back();
  for (const Column<Row>* column : columns) header.emplace_back(column->title);
  for (const Row& row : rows) {
    auto& line = lines.emplace_back();
    for (const Column<Row>* column : columns) {
      const Cell cell = column->value(row);
      // A line break inside a pasted label would split the row, hence the one-line form. Titles
      // and `absent` texts are not cleaned and have to be plain in the tables.
      line.push_back(cell ? Clean(*cell, true) : std::string(column->absent));
    }
  }
  std::vector<std::size_t> widths(columns.size(), 0);
  // Keeps the width of each cell so that the second pass need not decode the text again. The
  // header is among the lines, so a title can set the width of its column.
  std::vector<std::vector<std::size_t>> cellWidths;
  for (const auto& line : lines) {
    auto& w = cellWidths.emplace_back();
    for (std::size_t i = 0; i < line.size(); ++i) {
      w.push_back(Width(line[i]));
      widths[i] = std::max(widths[i], w.back());
    }
  }

  std::string out;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Cannot go below zero, since widths[i] is the maximum over this column. In a column 6 wide,
      // two ideographs of width 4 get two spaces, though they already take six bytes.
      const std::size_t pad = widths[i] - cellWidths[l][i];
      if (i > 0) text += "  ";
      if (columns[i]->number) text.append(pad, ' ');
      text += lines[l][i];
      if (!columns[i]->number) text.append(pad, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Trailing spaces have been cut by now, both the padding of a last text column and any at the
    // end of the cell itself.
    out += text;
    out += '\n';
  }
  return out;
}

template <typename Row>
std::string TextReport(const char* what, Span span, std::span<const Column<Row>> columns,
                       const std::vector<Row>& rows) {
  // Without rows the title and the header line still come out.
  return std::string("Hopvane ") + what + " statistics, " + IsoTime(span.from, false) + " to " +
         IsoTime(span.to, false) + "\n" + TextTable(columns, rows);
}

// --- CSV ---------------------------------------------------------------------

// Whether a spreadsheet could take a text cell that begins so for a formula
// (=, +, -, @, or TAB or CR, which some drop before they look), or the cell
// begins with the quote that marks such a cell here.
bool NeedsFormulaGuard(std::string_view text) {
  // The test for empty must come first, as front() of an empty view is undefined. Since the quote
  // is in the set, a cell that starts with one gets a second, so dropping one leading quote from a
  // text cell restores it: 'a is written as ''a.
  return !text.empty() &&
         std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

void AppendCsvField(std::string& out, const std::string& raw, bool number) {
  // The order matters: the guard has to look at the character that will really come first, and the
  // quoting has to enclose the guard. The text -5,"x" becomes '-5,"x" and then "'-5,""x""".
  std::string text = Clean(raw, false);
  if (!number && NeedsFormulaGuard(text)) text.insert(0, 1, '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  // Going byte by byte is enough, because bytes of multi-byte UTF-8 characters are all 0x80 or
  // above and cannot be mistaken for a quote.
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <typename Row>
std::string Csv(std::span<const Column<Row>> columns, const std::vector<Row>& rows) {
  std::string out;
  // Keys are written without escaping, so a key must not hold a comma, a quote or a line break.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    out += columns[i].key;
  }
  out += "\r\n";
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // The comma is written even when the cell is absent, so each record has as many fields as
      // the header. An absent value and an empty text look the same here, unlike in JSON.
      if (i > 0) out += ',';
      if (const Cell cell = columns[i].value(row)) AppendCsvField(out, *cell, columns[i].number);
    }
    out += "\r\n";
  }
  return out;
}

// --- JSON --------------------------------------------------------------------
//
// Written into one string as it goes: ten thousand targets with full
// histories make hundreds of MB, and a string per sample or per level would
// hold several times that at once.

std::string JsonString(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Cleaning first makes the result valid UTF-8, which JSON needs; characters beyond ASCII are
  // then copied as they are, not escaped.
  for (const char c : Clean(raw, false)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// ["a", "b"] on one line.
std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(texts[i]);
  }
  return out + "]";
}

// The value must already be JSON text, such as a number from Decimal: nothing is quoted or escaped
// here.
std::string JsonOr(const std::optional<std::string>& value) { return value ? *value : "null"; }

std::string JsonTime(const std::optional<WallTime>& at) {
  return at ? JsonString(IsoTime(*at, true)) : "null";
}

// Members as key (plain ASCII) and JSON text.
using Members = std::vector<std::pair<const char*, std::string>>;

// One member a line at `indent`; with `more`, the last one too is followed by
// a comma.
void AppendMembers(std::string& out, const Members& members, int indent, bool more) {
  // Values are inserted as they stand, so they must be complete JSON. Nothing is indented again
  // either: a value of several lines has to be built for the indent it will be placed at.
  for (std::size_t i = 0; i < members.size(); ++i) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += '"';
    out += members[i].first;
    out += "\": ";
    out += members[i].second;
    out += more || i + 1 < members.size() ? ",\n" : "\n";
  }
}

std::string InlineObject(const Members& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += members[i].first;
    out += "\": ";
    out += members[i].second;
  }
  return out + "}";
}

// Items one a line at indent + 2, the brackets at `indent`.
template <typename Item, typename Write>
void AppendArray(std::string& out, const std::vector<Item>& items, int indent, Write&& write) {
  // An empty list stays on one line. In both cases no line break follows the closing bracket, so
  // the caller adds the comma or newline that comes next.
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.append(static_cast<std::size_t>(indent + 2), ' ');
    // `write` gets only the item and appends to the output through its own capture, which must be
    // the same string as `out`; otherwise the items would land outside the brackets.
    write(items[i]);
    out += i + 1 < items.size() ? ",\n" : "\n";
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += ']';
}

template <typename Row>
Members ColumnMembers(std::span<const Column<Row>> columns, const Row& row) {
  Members members;
  for (const Column<Row>& column : columns) {
    // An absent cell keeps its member with the value null, so the rows of a report share the same
    // set of column members.
    std::string value = "null";
    if (const Cell cell = column.value(row)) value = column.number ? *cell : JsonString(*cell);
    members.emplace_back(column.key, std::move(value));
  }
  return members;
}

// {"key": "what it means", ...}, one a line, closing at indent 2.
template <typename Row>
std::string JsonMeanings(std::span<const Column<Row>> columns) {
  Members members;
  for (const Column<Row>& column : columns)
    members.emplace_back(column.key, JsonString(column.meaning));
  std::string out = "{\n";
  // The indents 4 and 2 are fixed to suit JsonReport, which places this object as a member at
  // indent 2.
  AppendMembers(out, members, 4, false);
  out += "  }";
  return out;
}

// The text of an errno, the same in every locale.
std::string JsonError(int error) {
  if (error == 0) return "null";
  // strerrordesc_np is a GNU extension that returns null for a number it does not know; such an
  // error is written by its number, like "errno 9999".
  const char* text = strerrordesc_np(error);
  return JsonString(text != nullptr ? text : "errno " + std::to_string(error));
}

// Used for history samples without a round trip; the names match the keys of the ping columns.
// There is no default case, so a compiler that warns about switches over enums points out a fate
// added later, which would otherwise be reported as "lost".
const char* NoReplyName(probe::Fate fate) {
  switch (fate) {
    case probe::Fate::kNotSent:
      return "not_sent";
    case probe::Fate::kMaybeDropped:
      return "uncertain";
    case probe::Fate::kReply:
    case probe::Fate::kLost:
      break;
  }
  return "lost";
}

std::string JsonLossRun(const std::optional<LossRun>& run) {
  if (!run) return "null";
  return InlineObject({{"from", JsonTime(run->from)},
                       {"to", JsonTime(run->to)},
                       {"lost", std::to_string(run->lost)}});
}

// "outage_summary" and "outages": zero counts and an empty list for a
// target that never went down, so that every target has the same members.
Members OutageMembers(const PingRow& row) {
  const OutageSummary& summary = row.figures.outages;
  std::string list;
  // Built apart from the report because a member needs its finished text. The indent 6 must equal
  // the one PingJson gives these members, or the closing bracket would be out of line.
  AppendArray(list, row.outages, 6, [&](const Outage& o) {
    list += InlineObject({{"down_at", JsonTime(o.from)},
                          {"up_at", o.ongoing ? "null" : JsonTime(o.to)},
                          {"duration_s", JsonOr(Seconds(o.Duration()))},
                          {"probes_lost", std::to_string(o.lost)}});
  });
  const auto seconds = [](const std::optional<Outage>& o) {
    return o ? JsonOr(Seconds(o->Duration())) : "null";
  };
  // The summary's count can exceed the number of outages in the row's list: a count of 130 with
  // 100 listed gives 30. The size is made signed before the subtraction, and a negative difference
  // becomes 0.
  const std::int64_t notListed =
      std::max<std::int64_t>(summary.count - static_cast<std::int64_t>(row.outages.size()), 0);
  return {{"outage_summary", InlineObject({{"count", std::to_string(summary.count)},
                                           {"total_s", JsonOr(Seconds(summary.total))},
                                           {"longest_s", seconds(summary.longest)},
                                           {"down_now", summary.current ? "true" : "false"},
                                           {"not_listed", std::to_string(notListed)}})},
          {"outages", std::move(list)}};
}

// The minutes as one array per field, a value a minute from "from" on:
// 1,440 objects of ten members would make the report several times longer.
// Without minutes (no probe yet) "from" is null and the arrays are empty.
std::string JsonMinutes(const std::vector<MinuteBucket>& minutes) {
  // Every array gets one entry per bucket, with null holding the place of an absent value, so the
  // same index means the same minute in all of them. Entry i stands for "from" plus i minutes,
  // which requires the buckets to be consecutive and in order; that is not checked.
  const auto array = [&](auto&& value) {
    std::string out = "[";
    for (std::size_t i = 0; i < minutes.size(); ++i) {
      if (i > 0) out += ", ";
      out += value(minutes[i]);
    }
    return out + "]";
  };
  const auto ms = [](const std::optional<std::int64_t>& ns) {
    return ns ? JsonOr(Ms(static_cast<double>(*ns))) : "null";
  };
  const auto flag = [](bool on) { return on ? "1" : "0"; };
  std::string out = "{\n";
  // Members at indent 8 and the brace at 6 fit a member that PingJson writes at indent 6.
  AppendMembers(
      out,
      {{"from", minutes.empty() ? "null" : JsonTime(minutes.front().start)},
       {"step_s", "60"},
       {"replies", array([](const MinuteBucket& b) { return std::to_string(b.replies); })},
       {"lost", array([](const MinuteBucket& b) { return std::to_string(b.lost); })},
       {"local", array([](const MinuteBucket& b) { return std::to_string(b.local); })},
       {"min_ms", array([&](const MinuteBucket& b) { return ms(b.min); })},
       {"median_ms", array([&](const MinuteBucket& b) { return ms(b.median); })},
       {"max_ms", array([&](const MinuteBucket& b) { return ms(b.max); })},
       {"outage", array([&](const MinuteBucket& b) { return std::string(flag(b.outage)); })},
       {"route_change",
        array([&](const MinuteBucket& b) { return std::string(flag(b.routeChange)); })}},
      8, false);
  out += "      }";
  return out;
}

// The report around the rows, each row written by `write` at indent 4.
template <typename Row, typename Write>
std::string JsonReport(Span span, std::span<const Column<Row>> columns, const char* key,
                       const std::vector<Row>& rows, std::size_t bytes, Write&& write) {
  std::string out;
  // Only a hint to avoid copying a large string as it grows; a low estimate costs time, not
  // correctness.
  out.reserve(bytes);
  out += "{\n";
  AppendMembers(out,
                {{"from", JsonTime(span.from)},
                 {"to", JsonTime(span.to)},
                 {"columns", JsonMeanings(columns)}},
                2, true);
  out += "  \"";
  out += key;
  out += "\": ";
  // AppendArray has already written the indent of 4 before the brace. `write` must end its last
  // member with a newline and no comma, because the closing brace follows at once.
  AppendArray(out, rows, 2, [&](const Row& row) {
    out += "{\n";
    write(out, row);
    out += "    }";
  });
  out += "\n}\n";
  return out;
}

}  // namespace

std::vector<std::string> PingColumns() { return Keys<PingRow>(kPingColumns); }

std::vector<std::string> HopColumns() { return Keys<HopRow>(kHopColumns); }

std::string PingText(const std::vector<PingRow>& rows, Span span) {
  std::string out = TextReport<PingRow>("ping", span, kPingColumns, rows);
  const std::vector<OutageLine> outages = OutageLines(rows);
  // The section is left out when no target has an outage, whereas OutageCsv still gives its header
  // line.
  if (!outages.empty()) out += "\nOutages\n" + TextTable<OutageLine>(kOutageColumns, outages);
  return out;
}

std::string HopText(const std::vector<HopRow>& rows, Span span) {
  return TextReport<HopRow>("trace", span, kHopColumns, rows);
}

std::string PingCsv(const std::vector<PingRow>& rows) { return Csv<PingRow>(kPingColumns, rows); }

std::string HopCsv(const std::vector<HopRow>& rows) { return Csv<HopRow>(kHopColumns, rows); }

std::string OutageCsv(const std::vector<PingRow>& rows) {
  return Csv<OutageLine>(kOutageColumns, OutageLines(rows));
}

std::string PingJson(const std::vector<PingRow>& rows, Span span) {
  std::size_t bytes = 64;
  // A history line with a time such as 12.345 takes 62 bytes: 8 of indent, 52 of object, and a
  // comma with its newline. Outages and minutes have no share of their own in the estimate, so the
  // string may still grow.
  for (const PingRow& row : rows) bytes += 1024 + 64 * row.history.size();
  return JsonReport<PingRow>(
      span, kPingColumns, "targets", rows, bytes, [](std::string& out, const PingRow& row) {
        const PingFigures& f = row.figures;
        // The column members come first, followed by figures that only the JSON has. Their keys
        // must not repeat a column's key, as nothing checks for duplicates within the object.
        Members members = ColumnMembers<PingRow>(kPingColumns, row);
        members.insert(members.end(), {{"recent_loss_pct", JsonOr(Percent(f.recentLossPercent))},
                                       {"recent_local", std::to_string(f.recentLocal)},
                                       {"last_send_error", JsonError(f.lastSendError)},
                                       {"longest_loss", JsonLossRun(f.longestLoss)},
                                       {"current_loss", JsonLossRun(f.currentLoss)},
                                       {"last_reply", JsonTime(f.lastReply)},
                                       {"last_loss", JsonTime(f.lastLoss)},
                                       {"start", JsonTime(f.start)}});
        // The last member gets a comma too, because "history" follows. It is written straight into
        // the output instead of passing through Members, which would hold a second copy of the
        // longest part.
        AppendMembers(out, members, 6, true);
        out += "      \"history\": ";
        AppendArray(out, row.history, 6, [&](const HistorySample& sample) {
          out += "{\"at\": \"";
          AppendIsoTime(out, sample.at, true);
          out += "\", \"rtt_ms\": ";
          // A sample with a round trip has no "fate"; one without has a null rtt_ms and a fate
          // that tells loss from a probe that was not sent or is uncertain.
          if (sample.roundTrip) {
            out += JsonOr(Ms(static_cast<double>(*sample.roundTrip)));
          } else {
            out += "null, \"fate\": \"";
            out += NoReplyName(sample.fate);
            out += '"';
          }
          out += '}';
        });
        Members extras = OutageMembers(row);
        extras.emplace_back("minutes", JsonMinutes(row.minutes));
        // The history array ended without a line break, so the comma and newline before the next
        // members are added by hand.
        out += ",\n";
        AppendMembers(out, extras, 6, false);
      });
}

std::string HopJson(const std::vector<HopRow>& rows, Span span) {
  return JsonReport<HopRow>(
      span, kHopColumns, "hops", rows, 64 + 1024 * rows.size(),
      [](std::string& out, const HopRow& row) {
        const HopFigures& f = row.figures;
        Members members = ColumnMembers<HopRow>(kHopColumns, row);
        std::string addresses;
        // Rendered into its own string at indent 6, the indent at which the members are written
        // below, so that the closing bracket lines up with its key.
        AppendArray(addresses, f.addresses, 6, [&](const AddressCount& a) {
          addresses +=
              InlineObject({{"address", JsonString(a.address)}, {"runs", std::to_string(a.runs)}});
        });
        // previous_route depends on lastRouteChange: until a change is recorded it is null, which
        // keeps "no earlier route" apart from an empty list. The current route has no such case
        // and is [] when empty.
        members.insert(
            members.end(),
            {{"runs", std::to_string(f.runs)},
             {"addresses", std::move(addresses)},
             {"other_runs", std::to_string(f.otherRuns)},
             {"route", JsonStrings(f.route)},
             {"last_route_change", JsonTime(f.lastRouteChange)},
             {"previous_route", f.lastRouteChange ? JsonStrings(f.previousRoute) : "null"}});
        AppendMembers(out, members, 6, false);
      });
}

}  // namespace hopvane::report
