// The statistics reports: golden files of a fixed fixture, hostile text read
// back through strict CSV and JSON readers (export_parsers.h), rounding of
// the figures and the times.
//
// The goldens live in tests/golden/. After a deliberate change of the output,
// rewrite them and review the diff:
//   HOPVANE_UPDATE_GOLDEN=1 build/tests/stats_export_test --gtest_filter='*Golden*'

#include "hopvane/stats/stats_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ci_guard.h"
#include "export_parsers.h"
#include "hopvane/stats/ping_stats.h"

namespace {

using namespace std::chrono_literals;
using exporttest::CsvText;
using exporttest::IsValidUtf8;
using exporttest::Json;
using exporttest::ParseCsv;
using exporttest::ParseJson;
using hopvane::HopStats;
using hopvane::PingStats;
using hopvane::WallTime;
using hopvane::report::HopRow;
using hopvane::report::PingRow;
using hopvane::report::Span;

// 2026-12-16T21:04:05Z, on a 10 ms tick so that the history reads back exactly.
const WallTime kStart = WallTime{} + 1'797'455'045s;
const Span kSpan{kStart, kStart + 10min};

constexpr std::int64_t kMs = 1'000'000;

// Comma, quote, LF, CR, a control byte, two bytes that are not UTF-8, an emoji.
const std::string kHostile = "evil,\"q\"\n\r\x01\xFF\xC3 \xF0\x9F\x98\x80";
// What the CSV and JSON give back: the control byte and each bad byte as U+FFFD.
const std::string kHostileClean =
    "evil,\"q\"\n\r\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xF0\x9F\x98\x80";

PingRow Ping(std::string target, std::string address, const std::vector<std::int64_t>& results,
             std::chrono::seconds first, std::chrono::seconds every) {
  PingStats stats(kStart);
  WallTime at = kStart + first;
  for (const std::int64_t result : results) {
    stats.Add(at, result);
    at += every;
  }
  return {std::move(target), std::move(address), stats.Summary(), stats.History().Samples()};
}

// A target that this computer let down now and then: a failed send, a loss
// judged while it dropped replies, beside a loss of the network's.
PingRow LocalTrouble() {
  using hopvane::probe::Fate;
  PingStats stats(kStart);
  const std::tuple<std::int64_t, Fate, int> results[] = {
      {20 * kMs, Fate::kReply, 0}, {0, Fate::kNotSent, EPERM}, {0, Fate::kNotSent, ENOBUFS},
      {0, Fate::kMaybeDropped, 0}, {0, Fate::kLost, 0},        {21 * kMs, Fate::kReply, 0}};
  WallTime at = kStart;
  for (const auto& [roundTrip, fate, error] : results) {
    stats.Add(at, roundTrip, fate, error);
    at += 1s;
  }
  return {"local.example", "192.0.2.7", stats.Summary(), stats.History().Samples()};
}

// A run whose answers all come from one address.
struct Run {
  std::string address;
  std::vector<std::int64_t> roundTrips;  // 0 = no answer
};

HopRow Hop(int hop, std::string name, const std::vector<Run>& runs) {
  HopStats stats;
  WallTime at = kStart;
  for (const Run& run : runs) {
    std::vector<hopvane::HopProbe> probes;
    for (const std::int64_t roundTrip : run.roundTrips)
      probes.push_back({roundTrip > 0 ? run.address : std::string(), roundTrip});
    stats.AddRun(at, probes);
    at += 10s;
  }
  HopRow row{hop, {}, std::move(name), stats.Summary()};
  row.address = row.figures.address;
  return row;
}

// A normal target with a half-µs round trip and a label, one that never answers, one
// whose name did not resolve, and a hostile one.
std::vector<PingRow> PingFixture() {
  PingRow labelled =
      Ping("alpha.example", "192.0.2.1", {10 * kMs, 12'345'500, 0, 11'000'500, 9'999'499}, 0s, 1s);
  labelled.label = "core-sw1, rack 4";
  return {labelled, Ping("198.51.100.9", "198.51.100.9", {0, 0, 0, 0}, 2s, 5s),
          Ping("pending.example", "", {}, 0s, 1s),
          Ping(kHostile, "203.0.113.5", {250 * kMs, 0, 1500 * kMs}, 1s, 1s), LocalTrouble()};
}

// An answering hop with a label a spreadsheet would run, a silent one, a route change A, *, B under
// a hostile name, and a hop not probed yet.
std::vector<HopRow> HopFixture() {
  HopRow labelled = Hop(1, "gw.example",
                        {{"192.0.2.1", {kMs, 1'200'000, 900'000}}, {"192.0.2.1", {kMs, kMs, kMs}}});
  labelled.label = "=gateway";
  return {labelled, Hop(2, "", {{"", {0, 0, 0}}, {"", {0, 0, 0}}, {"", {0, 0, 0}}}),
          Hop(3, kHostile,
              {{"198.51.100.1", {20 * kMs, 21 * kMs, 0}},
               {"", {0, 0, 0}},
               {"198.51.100.2", {25 * kMs, 24'500'000, 26 * kMs}}}),
          Hop(4, "", {})};
}

// Names a spreadsheet would run as formulas, one that only looks like it, and
// ones that begin with the quote that guards them, as targets and as hop names.
const std::vector<std::string> kFormulaNames{"=HYPERLINK(\"http://203.0.113.9/\",\"open\")",
                                             "+cmd|' /C calc'!A0",
                                             "-2+3",
                                             "@SUM(A1:A9)",
                                             "\t=1+1",
                                             "\r=1+1",
                                             "'=1+1",
                                             "'quoted",
                                             "a=b.example"};

std::vector<PingRow> FormulaPingFixture() {
  std::vector<PingRow> rows;
  for (const std::string& name : kFormulaNames)
    rows.push_back(Ping(name, "192.0.2.1", {kMs, 2 * kMs}, 0s, 1s));
  return rows;
}

std::vector<HopRow> FormulaHopFixture() {
  std::vector<HopRow> rows;
  for (const std::string& name : kFormulaNames)
    rows.push_back(Hop(static_cast<int>(rows.size()) + 1, name, {{"192.0.2.1", {kMs, kMs, kMs}}}));
  return rows;
}

// A labelled target that went down for 160 s and came back, one under a
// formula name and label that is still down, and one that never went down.
std::vector<PingRow> OutageFixture() {
  const auto row = [](std::string target, std::string address, int downUntil, std::string label) {
    PingStats stats(kStart);
    for (int s = 0; s < 90; ++s) stats.Add(kStart + s * 1s, 8 * kMs);
    for (int s = 90; s < downUntil; s += 5) stats.Add(kStart + s * 1s, 0);
    for (int s = downUntil; s < 300; ++s) stats.Add(kStart + s * 1s, 12 * kMs);
    PingRow r{std::move(target), std::move(address), stats.Summary(), {}};
    r.outages = stats.Outages().Kept();
    r.minutes = stats.Minutes().Buckets();
    r.label = std::move(label);
    return r;
  };
  return {row("alpha.example", "192.0.2.1", 250, "core-sw1, rack 4"),
          row("=cmd|' /C calc'!A0", "198.51.100.9", 300, "@uplink"),
          row("calm.example", "192.0.2.2", 90, "")};
}

// --- Golden files ---------------------------------------------------------

struct GoldenCase {
  const char* file;
  std::function<std::string()> make;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.file; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesFile) {
  const std::string path = std::string(HOPVANE_GOLDEN_DIR) + "/" + GetParam().file;
  const std::string got = GetParam().make();
  if (const char* update = std::getenv("HOPVANE_UPDATE_GOLDEN"); update && *update == '1') {
    // Under CI a golden file is checked, never made: writing it would pass anything.
    ASSERT_FALSE(UnderCI()) << "HOPVANE_UPDATE_GOLDEN=1 under CI: refused";
    std::ofstream(path, std::ios::binary) << got;
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path << "; HOPVANE_UPDATE_GOLDEN=1 writes it";
  const std::string want{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(got, want) << "differs from " << path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Golden,
    ::testing::Values(
        GoldenCase{"ping.txt", [] { return hopvane::report::PingText(PingFixture(), kSpan); }},
        GoldenCase{"ping.csv", [] { return hopvane::report::PingCsv(PingFixture()); }},
        GoldenCase{"ping.json", [] { return hopvane::report::PingJson(PingFixture(), kSpan); }},
        GoldenCase{"trace.txt", [] { return hopvane::report::HopText(HopFixture(), kSpan); }},
        GoldenCase{"trace.csv", [] { return hopvane::report::HopCsv(HopFixture()); }},
        GoldenCase{"trace.json", [] { return hopvane::report::HopJson(HopFixture(), kSpan); }},
        GoldenCase{"formula_ping.csv",
                   [] { return hopvane::report::PingCsv(FormulaPingFixture()); }},
        GoldenCase{"formula_trace.csv",
                   [] { return hopvane::report::HopCsv(FormulaHopFixture()); }},
        GoldenCase{"formula_trace.json",
                   [] { return hopvane::report::HopJson(FormulaHopFixture(), kSpan); }},
        GoldenCase{"formula_trace.txt",
                   [] { return hopvane::report::HopText(FormulaHopFixture(), kSpan); }},
        GoldenCase{"outages.csv", [] { return hopvane::report::OutageCsv(OutageFixture()); }},
        GoldenCase{"outages.txt",
                   [] { return hopvane::report::PingText(OutageFixture(), kSpan); }}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

// --- The three forms agree -------------------------------------------------

// Every CSV field is the JSON member of the same name: the same digits, an
// empty field where JSON has null, the same text.
void ExpectSameFigures(const std::string& csv, const std::string& json, const char* arrayKey,
                       std::size_t rows, std::size_t fields) {
  ASSERT_TRUE(IsValidUtf8(csv));
  const auto records = ParseCsv(csv);
  ASSERT_TRUE(records) << csv;
  ASSERT_EQ(records->size(), rows + 1);
  for (const auto& record : *records) ASSERT_EQ(record.size(), fields);

  const auto doc = ParseJson(json);
  ASSERT_TRUE(doc) << json;
  const Json* array = doc->Find(arrayKey);
  ASSERT_TRUE(array);
  ASSERT_EQ(array->items.size(), rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t f = 0; f < fields; ++f) {
      const std::string& key = (*records)[0][f];
      const Json* value = array->items[r].Find(key);
      ASSERT_TRUE(value) << key;
      const std::string& field = (*records)[r + 1][f];
      if (value->kind == Json::Kind::kNull) {
        EXPECT_EQ(field, "") << "row " << r << " " << key;
      } else if (value->kind == Json::Kind::kString) {
        EXPECT_EQ(CsvText(field), value->text) << "row " << r << " " << key;
      } else {
        EXPECT_EQ(field, value->text) << "row " << r << " " << key;
      }
    }
  }
}

TEST(Forms, PingCsvAndJsonAgree) {
  ExpectSameFigures(hopvane::report::PingCsv(PingFixture()),
                    hopvane::report::PingJson(PingFixture(), kSpan), "targets", 5,
                    hopvane::report::PingColumns().size());
}

TEST(Forms, HopCsvAndJsonAgree) {
  ExpectSameFigures(hopvane::report::HopCsv(HopFixture()),
                    hopvane::report::HopJson(HopFixture(), kSpan), "hops", 4,
                    hopvane::report::HopColumns().size());
}

// Scripts read the CSV by position: the columns it always had come first and
// in their order, and the header is the column list.
TEST(Forms, PinnedColumnsComeFirst) {
  const std::vector<std::string> ping{"target",   "address",  "sent",     "received",
                                      "loss_pct", "last_ms",  "min_ms",   "avg_ms",
                                      "max_ms",   "stdev_ms", "jitter_ms"};
  const std::vector<std::string> hop{"hop",      "address",  "name",     "sent",
                                     "received", "loss_pct", "last_ms",  "min_ms",
                                     "avg_ms",   "max_ms",   "stdev_ms", "route_changes"};
  for (const auto& [pinned, columns, csv] :
       {std::tuple{ping, hopvane::report::PingColumns(), hopvane::report::PingCsv({})},
        std::tuple{hop, hopvane::report::HopColumns(), hopvane::report::HopCsv({})}}) {
    ASSERT_GE(columns.size(), pinned.size());
    EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + pinned.size()), pinned);
    const auto records = ParseCsv(csv);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front(), columns);
  }
}

// The period of each row: when its first and latest probe's results were
// known, in the JSON's form; empty before any.
TEST(Forms, CsvHasEachRowsProbeTimes) {
  const auto field = [](const exporttest::CsvRecords& records, std::size_t row, const char* key) {
    const auto& header = records.at(0);
    const auto at = std::find(header.begin(), header.end(), key);
    EXPECT_NE(at, header.end()) << key;
    return at == header.end() ? std::string("?") : records.at(row)[at - header.begin()];
  };
  const auto ping = ParseCsv(hopvane::report::PingCsv(PingFixture()));
  ASSERT_TRUE(ping);
  EXPECT_EQ(field(*ping, 1, "first_probe"), "2026-12-16T21:04:05.000Z");
  EXPECT_EQ(field(*ping, 1, "last_probe"), "2026-12-16T21:04:09.000Z");
  EXPECT_EQ(field(*ping, 2, "first_probe"), "2026-12-16T21:04:07.000Z");
  EXPECT_EQ(field(*ping, 2, "last_probe"), "2026-12-16T21:04:22.000Z");
  EXPECT_EQ(field(*ping, 3, "first_probe"), "");
  EXPECT_EQ(field(*ping, 3, "last_probe"), "");
  const auto hop = ParseCsv(hopvane::report::HopCsv(HopFixture()));
  ASSERT_TRUE(hop);
  EXPECT_EQ(field(*hop, 3, "first_probe"), "2026-12-16T21:04:05.000Z");
  EXPECT_EQ(field(*hop, 3, "last_probe"), "2026-12-16T21:04:25.000Z");
  EXPECT_EQ(field(*hop, 4, "first_probe"), "");
}

// The JSON says what every column means, the deviation and the jitter with
// how they are worked out.
TEST(Json, SaysWhatTheColumnsMean) {
  for (const auto& [json, columns] :
       {std::pair{hopvane::report::PingJson({}, kSpan), hopvane::report::PingColumns()},
        std::pair{hopvane::report::HopJson({}, kSpan), hopvane::report::HopColumns()}}) {
    const auto doc = ParseJson(json);
    ASSERT_TRUE(doc);
    const Json* meanings = doc->Find("columns");
    ASSERT_TRUE(meanings);
    EXPECT_EQ(meanings->keys, columns);
    for (const Json& meaning : meanings->items) EXPECT_FALSE(meaning.text.empty());
    EXPECT_NE(meanings->Find("stdev_ms")->text.find("of the population"), std::string::npos);
  }
  const auto ping = ParseJson(hopvane::report::PingJson({}, kSpan));
  EXPECT_NE(
      ping->Find("columns")
          ->Find("jitter_ms")
          ->text.find("mean absolute difference between the round trips of successive replies"),
      std::string::npos);
}

// The text report: one line per row whatever the names hold, every line as
// wide as the header up to the label, which ends the line (numbers are
// right-aligned before it), emoji counted as two columns.
TEST(Forms, TextRowsStayOneLineAndAligned) {
  for (const auto& [text, rows] :
       {std::pair{hopvane::report::PingText(PingFixture(), kSpan), PingFixture().size()},
        std::pair{hopvane::report::HopText(HopFixture(), kSpan), HopFixture().size()}}) {
    ASSERT_TRUE(IsValidUtf8(text));
    EXPECT_EQ(text.find_first_of("\r\t"), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + rows) << text;
    const auto columns = [](const std::string& line) {
      std::size_t n = 0;
      for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;  // the fixture's only wide characters are emoji
      }
      return n;
    };
    // Where the label begins, in columns and in bytes.
    const std::size_t labelAt = columns(lines[1].substr(0, lines[1].rfind("Label")));
    const auto byteOfColumn = [&](const std::string& line, std::size_t column) {
      std::size_t i = 0;
      while (i < line.size() && columns(line.substr(0, i)) < column) ++i;
      while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
      return i;
    };
    for (std::size_t i = 2; i < lines.size(); ++i) {
      const std::size_t at = byteOfColumn(lines[i], labelAt);
      EXPECT_EQ(columns(lines[i].substr(0, at)), labelAt) << lines[i];
      EXPECT_EQ(lines[i].substr(at - 2, 2), "  ") << lines[i];
      EXPECT_NE(lines[i][at], ' ') << lines[i];
    }
  }
}

// The reader the tests and the fuzz target share takes back exactly what the
// quoting rule writes: one ' off a guarded field, nothing else with a '.
TEST(Forms, CsvTextReadsTheFormulaGuardBack) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"plain", "plain"},   {"", ""},
      {"'=1", "=1"},        {"''=1", "'=1"},
      {"''", "'"},          {"'\t", "\t"},
      {"=1", std::nullopt}, {"-1", std::nullopt},
      {"'", std::nullopt},  {"'abc", std::nullopt}};
  for (const auto& [field, text] : cases) EXPECT_EQ(CsvText(field), text) << field;
}

// --- Hostile text ------------------------------------------------------------

struct HostileCase {
  const char* name;
  std::string raw;
  std::string clean;     // what CSV and JSON give back
  bool guarded = false;  // the CSV field has a ' before it: a spreadsheet would run it
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class Hostile : public ::testing::TestWithParam<HostileCase> {};

const std::string kFffd = "\xEF\xBF\xBD";

// Where it goes in the reports: ping target and address, hop name.
TEST_P(Hostile, ComesBackCleaned) {
  const auto& [name, raw, clean, guarded] = GetParam();
  std::vector<PingRow> pings{{raw, raw, {}, {}}};
  std::vector<HopRow> hops{{7, "192.0.2.7", raw, {}}};
  // A label is whatever was pasted beside a target, and goes out as a target does.
  pings[0].label = raw;
  hops[0].label = raw;

  const std::string field = (guarded ? "'" : "") + clean;
  const auto ping = ParseCsv(hopvane::report::PingCsv(pings));
  ASSERT_TRUE(ping);
  ASSERT_EQ(ping->size(), 2u);
  EXPECT_EQ((*ping)[1][0], field);
  EXPECT_EQ((*ping)[1][1], field);
  EXPECT_EQ(CsvText((*ping)[1][0]), clean);
  EXPECT_EQ((*ping)[0].back(), "label");
  EXPECT_EQ((*ping)[1].back(), field);
  EXPECT_EQ(CsvText((*ping)[1].back()), clean);
  const auto hop = ParseCsv(hopvane::report::HopCsv(hops));
  ASSERT_TRUE(hop);
  ASSERT_EQ(hop->size(), 2u);
  EXPECT_EQ((*hop)[1][2], field);
  EXPECT_EQ(CsvText((*hop)[1][2]), clean);
  EXPECT_EQ((*hop)[0].back(), "label");
  EXPECT_EQ(CsvText((*hop)[1].back()), clean);

  const auto pingJson = ParseJson(hopvane::report::PingJson(pings, kSpan));
  ASSERT_TRUE(pingJson);
  const Json& target = pingJson->Find("targets")->items.at(0);
  EXPECT_EQ(target.Find("target")->text, clean);
  EXPECT_EQ(target.Find("label")->kind, raw.empty() ? Json::Kind::kNull : Json::Kind::kString);
  EXPECT_EQ(target.Find("label")->text, clean);
  // An empty address is null, not "".
  EXPECT_EQ(target.Find("address")->kind, raw.empty() ? Json::Kind::kNull : Json::Kind::kString);
  EXPECT_EQ(target.Find("address")->text, clean);
  const auto hopJson = ParseJson(hopvane::report::HopJson(hops, kSpan));
  ASSERT_TRUE(hopJson);
  EXPECT_EQ(hopJson->Find("hops")->items.at(0).Find("name")->text, clean);
  EXPECT_EQ(hopJson->Find("hops")->items.at(0).Find("label")->text, clean);

  std::string oneLine = clean;
  for (char& c : oneLine)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  for (const std::string& text :
       {hopvane::report::PingText(pings, kSpan), hopvane::report::HopText(hops, kSpan)}) {
    ASSERT_TRUE(IsValidUtf8(text));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_NE(lines[2].find(oneLine), std::string::npos) << lines[2];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Hostile,
    ::testing::Values(
        HostileCase{"plain", "router.example", "router.example"}, HostileCase{"empty", "", ""},
        HostileCase{"fixture", kHostile, kHostileClean},
        HostileCase{"quotes only", "\"\"\"", "\"\"\""},
        HostileCase{"carriage return alone", "a\rb", "a\rb"},
        HostileCase{"line breaks and tab kept", "a\r\nb\nc\rd\te", "a\r\nb\nc\rd\te"},
        HostileCase{"nul", std::string("nul\0byte", 8), "nul" + kFffd + "byte"},
        HostileCase{"escape and del", "\x1B[31mred\x7F", kFffd + "[31mred" + kFffd},
        // C1 CSI, valid UTF-8 that some terminals still obey.
        HostileCase{"c1 control",
                    "x\xC2\x9B"
                    "2J",
                    "x" + kFffd + "2J"},
        // One U+FFFD per maximal subpart: a truncated sequence is one, bytes
        // that can never start or continue one are one each.
        HostileCase{"truncated three-byte",
                    "\xE2\x82"
                    "A",
                    kFffd + "A"},
        HostileCase{"truncated at end", "A\xF0\x9F\x98", "A" + kFffd},
        HostileCase{"overlong", "\xC0\xAF", kFffd + kFffd},
        HostileCase{"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        HostileCase{"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        HostileCase{"lone continuation", "\x80x\xBF", kFffd + "x" + kFffd},
        HostileCase{"valid four-byte", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                    "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        HostileCase{"bidi override kept",
                    "\xE2\x80\xAE"
                    "evil",
                    "\xE2\x80\xAE"
                    "evil"},
        // What a spreadsheet would run gets a ' in CSV; JSON and
        // the text keep it as it is. A leading ' is doubled, so
        // that dropping one always gives the text back.
        HostileCase{"formula", "=HYPERLINK(\"x\")", "=HYPERLINK(\"x\")", true},
        HostileCase{"plus", "+1+1", "+1+1", true}, HostileCase{"minus", "-2+3", "-2+3", true},
        HostileCase{"at", "@SUM(A1)", "@SUM(A1)", true},
        HostileCase{"tab first", "\t=1", "\t=1", true},
        HostileCase{"carriage return first", "\r=1", "\r=1", true},
        HostileCase{"quote first", "'=1", "'=1", true}, HostileCase{"quote alone", "'", "'", true},
        HostileCase{"quote before text", "'quoted'", "'quoted'", true},
        HostileCase{"formula later", "a=b+c", "a=b+c"},
        HostileCase{"blank before formula", " =1", " =1"},
        // Cleaned first: the control byte's U+FFFD begins no formula.
        HostileCase{"control before formula", "\x01=1", kFffd + "=1"},
        HostileCase{"backslash", "a\\u0041\\", "a\\u0041\\"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// --- Figures -------------------------------------------------------------------

struct FigureCase {
  std::int64_t roundTrip;  // ns, as last, min and max
  double mean, stdev;      // ns
  double lossPercent;
  const char* last;
  const char* avg;
  const char* stdevText;  // "" when absent
  const char* loss;
};

class Figures : public ::testing::TestWithParam<FigureCase> {};

// Round trips to the µs with halves away from zero, the same for an int64 and
// for a mean of the same value; losses to two decimals.
TEST_P(Figures, RoundInCsvAndJson) {
  const FigureCase& c = GetParam();
  hopvane::PingFigures f;
  f.sent = 3;
  f.replies = 1;
  f.lossPercent = c.lossPercent;
  f.roundTrip = hopvane::RoundTripSummary{1,      c.roundTrip, c.roundTrip, c.roundTrip,
                                          c.mean, c.stdev,     std::nullopt};
  const std::vector<PingRow> rows{{"t", "192.0.2.1", f, {}}};
  const auto csv = ParseCsv(hopvane::report::PingCsv(rows));
  ASSERT_TRUE(csv);
  const auto& r = (*csv)[1];
  EXPECT_EQ(r[4], c.loss);
  EXPECT_EQ(r[5], c.last);
  EXPECT_EQ(r[6], c.last);
  EXPECT_EQ(r[7], c.avg);
  EXPECT_EQ(r[8], c.last);
  EXPECT_EQ(r[9], c.stdevText);
  EXPECT_EQ(r[10], "");  // no jitter before a second reply
  ExpectSameFigures(hopvane::report::PingCsv(rows), hopvane::report::PingJson(rows, kSpan),
                    "targets", 1, hopvane::report::PingColumns().size());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, Figures,
    ::testing::Values(
        FigureCase{1, 1, 0, 0, "0.000", "0.000", "0.000", "0.00"},
        FigureCase{499, 499, 0.5, 100, "0.000", "0.000", "0.000", "100.00"},
        FigureCase{500, 500, 499.999, 100.0 / 3, "0.001", "0.001", "0.000", "33.33"},
        FigureCase{12'345'500, 12'345'500, 1500, 200.0 / 3, "12.346", "12.346", "0.002", "66.67"},
        FigureCase{12'345'499, 12'345'500.25, 0, 12.5, "12.345", "12.346", "0.000", "12.50"},
        FigureCase{1'000'000'000'000, 1e12, 0, 0.005, "1000000.000", "1000000.000", "0.000",
                   "0.01"},
        FigureCase{INT64_MAX, 9.2233720368547758e18, 0, 0, "9223372036854.776", "9223372036854.776",
                   "0.000", "0.00"},
        // Not numbers: an empty field and null, never "nan" in the JSON.
        FigureCase{5 * kMs, 5e6, kNaN, 50, "5.000", "5.000", "", "50.00"},
        FigureCase{5 * kMs, 5e6, kInf, 50, "5.000", "5.000", "", "50.00"}));

struct TimeCase {
  WallTime at;
  const char* iso;   // as JSON writes it
  const char* text;  // as the text report's title writes it
};

class Times : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Times, AreUtcIso8601) {
  const TimeCase& c = GetParam();
  const auto doc = ParseJson(hopvane::report::PingJson({}, {c.at, c.at}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("from")->text, c.iso);
  EXPECT_EQ(doc->Find("to")->text, c.iso);
  EXPECT_EQ(doc->Find("targets")->kind, Json::Kind::kArray);
  const std::string title = "Hopvane ping statistics, " + std::string(c.text) + " to " + c.text;
  EXPECT_EQ(hopvane::report::PingText({}, {c.at, c.at}).substr(0, title.size() + 1), title + "\n");
}

// Before 1970 the time still floors toward the past.
INSTANTIATE_TEST_SUITE_P(
    Table, Times,
    ::testing::Values(
        TimeCase{kStart + 123'999'999ns, "2026-12-16T21:04:05.123Z", "2026-12-16T21:04:05Z"},
        TimeCase{WallTime{} + 1'835'438'400s, "2028-02-29T12:00:00.000Z", "2028-02-29T12:00:00Z"},
        TimeCase{WallTime{}, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        TimeCase{WallTime{} - 1ns, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"}));

// The extras of the JSON read back as the fixture's figures.
TEST(Json, PingExtras) {
  const auto doc = ParseJson(hopvane::report::PingJson(PingFixture(), kSpan));
  ASSERT_TRUE(doc);
  const auto& targets = doc->Find("targets")->items;
  ASSERT_EQ(targets.size(), 5u);

  const Json& alpha = targets[0];
  const Json* longest = alpha.Find("longest_loss");
  ASSERT_EQ(longest->kind, Json::Kind::kObject);
  EXPECT_EQ(longest->Find("from")->text, "2026-12-16T21:04:07.000Z");
  EXPECT_EQ(longest->Find("to")->text, "2026-12-16T21:04:08.000Z");
  EXPECT_EQ(longest->Find("lost")->text, "1");
  EXPECT_EQ(alpha.Find("current_loss")->kind, Json::Kind::kNull);
  const auto& history = alpha.Find("history")->items;
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[0].Find("at")->text, "2026-12-16T21:04:05.000Z");
  EXPECT_EQ(history[1].Find("rtt_ms")->text, "12.346");
  EXPECT_EQ(history[2].Find("rtt_ms")->kind, Json::Kind::kNull);
  EXPECT_EQ(history[2].Find("fate")->text, "lost");
  EXPECT_EQ(history[1].Find("fate"), nullptr);
  EXPECT_EQ(alpha.Find("last_send_error")->kind, Json::Kind::kNull);

  const Json& silent = targets[1];
  EXPECT_EQ(silent.Find("recent_loss_pct")->text, "100.00");
  EXPECT_EQ(silent.Find("last_reply")->kind, Json::Kind::kNull);
  EXPECT_EQ(silent.Find("last_loss")->text, "2026-12-16T21:04:22.000Z");
  EXPECT_EQ(silent.Find("current_loss")->Find("lost")->text, "4");

  const Json& pending = targets[2];
  for (const char* key : {"loss_pct", "last_ms", "recent_loss_pct", "longest_loss", "current_loss",
                          "last_reply", "last_loss"})
    EXPECT_EQ(pending.Find(key)->kind, Json::Kind::kNull) << key;
  EXPECT_TRUE(pending.Find("history")->items.empty());
  EXPECT_EQ(pending.Find("start")->text, "2026-12-16T21:04:05.000Z");
  // Before any probe the members are there all the same, empty.
  ASSERT_TRUE(pending.Find("outage_summary"));
  EXPECT_EQ(pending.Find("outage_summary")->Find("count")->text, "0");
  ASSERT_TRUE(pending.Find("outages"));
  EXPECT_TRUE(pending.Find("outages")->items.empty());
  const Json* minutes = pending.Find("minutes");
  ASSERT_TRUE(minutes);
  EXPECT_EQ(minutes->Find("from")->kind, Json::Kind::kNull);
  EXPECT_EQ(minutes->Find("replies")->kind, Json::Kind::kArray);
  EXPECT_TRUE(minutes->Find("replies")->items.empty());
}

// What this computer decided is counted apart and left out of the loss, in
// every form; the JSON names the latest failed send's error and the fate of
// each probe without a reply.
TEST(Forms, LocalTroubleComesApartFromLoss) {
  const std::vector<PingRow> rows{LocalTrouble()};
  const auto csv = ParseCsv(hopvane::report::PingCsv(rows));
  ASSERT_TRUE(csv);
  const auto& header = csv->at(0);
  const auto field = [&](const char* key) {
    const auto at = std::find(header.begin(), header.end(), key);
    EXPECT_NE(at, header.end()) << key;
    return at == header.end() ? std::string("?") : csv->at(1)[at - header.begin()];
  };
  EXPECT_EQ(field("sent"), "6");
  EXPECT_EQ(field("received"), "2");
  EXPECT_EQ(field("lost"), "1");
  EXPECT_EQ(field("not_sent"), "2");
  EXPECT_EQ(field("uncertain"), "1");
  EXPECT_EQ(field("loss_pct"), "33.33");
  // After the pinned columns and those appended before.
  const auto lastProbe = std::find(header.begin(), header.end(), "last_probe");
  EXPECT_EQ(std::vector<std::string>(lastProbe + 1, header.end()),
            (std::vector<std::string>{"lost", "not_sent", "uncertain", "label"}));

  const auto doc = ParseJson(hopvane::report::PingJson(rows, kSpan));
  ASSERT_TRUE(doc);
  const Json& target = doc->Find("targets")->items.at(0);
  EXPECT_EQ(target.Find("last_send_error")->text, std::string(strerrordesc_np(ENOBUFS)));
  EXPECT_EQ(target.Find("recent_loss_pct")->text, "33.33");
  EXPECT_EQ(target.Find("recent_local")->text, "3");
  std::vector<std::string> fates;
  for (const Json& sample : target.Find("history")->items)
    fates.push_back(sample.Find("fate") ? sample.Find("fate")->text : "reply");
  EXPECT_EQ(fates, (std::vector<std::string>{"reply", "not_sent", "not_sent", "uncertain", "lost",
                                             "reply"}));

  const std::string text = hopvane::report::PingText(rows, kSpan);
  EXPECT_NE(text.find("NotSent  Uncertain"), std::string::npos) << text;
}

TEST(Json, HopExtras) {
  const auto doc = ParseJson(hopvane::report::HopJson(HopFixture(), kSpan));
  ASSERT_TRUE(doc);
  const auto& hops = doc->Find("hops")->items;
  ASSERT_EQ(hops.size(), 4u);
  const Json& changed = hops[2];
  EXPECT_EQ(changed.Find("route_changes")->text, "1");
  EXPECT_EQ(changed.Find("last_route_change")->text, "2026-12-16T21:04:25.000Z");
  const auto& previous = changed.Find("previous_route")->items;
  ASSERT_EQ(previous.size(), 1u);
  EXPECT_EQ(previous[0].text, "198.51.100.1");
  const auto& route = changed.Find("route")->items;
  ASSERT_EQ(route.size(), 1u);
  EXPECT_EQ(route[0].text, "198.51.100.2");
  EXPECT_EQ(hops[0].Find("previous_route")->kind, Json::Kind::kNull);
  EXPECT_EQ(changed.Find("address")->text, "198.51.100.2");
  const auto& addresses = changed.Find("addresses")->items;
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[1].Find("address")->text, "198.51.100.2");
  EXPECT_EQ(addresses[1].Find("runs")->text, "1");
  EXPECT_EQ(hops[1].Find("address")->kind, Json::Kind::kNull);
  EXPECT_EQ(hops[1].Find("loss_pct")->text, "100.00");
  EXPECT_EQ(hops[3].Find("loss_pct")->kind, Json::Kind::kNull);
  EXPECT_EQ(hops[3].Find("sent")->text, "0");
}

// --- Outages ------------------------------------------------------------------

TEST(Outages, CsvHasOneRecordPerOutage) {
  const auto csv = ParseCsv(hopvane::report::OutageCsv(OutageFixture()));
  ASSERT_TRUE(csv);
  ASSERT_EQ(csv->size(), 3u);
  // The pinned columns, then the label, as in the other exports.
  EXPECT_EQ(csv->at(0), (std::vector<std::string>{"target", "address", "down_at", "up_at",
                                                  "duration_s", "probes_lost", "label"}));
  EXPECT_EQ(csv->at(1), (std::vector<std::string>{
                            "alpha.example", "192.0.2.1", "2026-12-16T21:05:35.000Z",
                            "2026-12-16T21:08:15.000Z", "160.000", "32", "core-sw1, rack 4"}));
  // Still down: no up_at, the length up to the latest probe; the name and label guarded.
  EXPECT_EQ(csv->at(2), (std::vector<std::string>{"'=cmd|' /C calc'!A0", "198.51.100.9",
                                                  "2026-12-16T21:05:35.000Z", "", "205.000", "42",
                                                  "'@uplink"}));
  EXPECT_EQ(CsvText(csv->at(2)[0]), "=cmd|' /C calc'!A0");
  EXPECT_EQ(CsvText(csv->at(2)[6]), "@uplink");
  // Without outages, the header alone.
  EXPECT_EQ(hopvane::report::OutageCsv({}),
            "target,address,down_at,up_at,duration_s,probes_lost,label\r\n");
}

TEST(Outages, JsonListsThemAndTheMinutes) {
  const auto doc = ParseJson(hopvane::report::PingJson(OutageFixture(), kSpan));
  ASSERT_TRUE(doc);
  const auto& targets = doc->Find("targets")->items;
  ASSERT_EQ(targets.size(), 3u);

  const Json* summary = targets[0].Find("outage_summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Find("count")->text, "1");
  EXPECT_EQ(summary->Find("total_s")->text, "160.000");
  EXPECT_EQ(summary->Find("longest_s")->text, "160.000");
  EXPECT_EQ(summary->Find("down_now")->kind, Json::Kind::kBool);
  EXPECT_FALSE(summary->Find("down_now")->boolean);
  EXPECT_EQ(summary->Find("not_listed")->text, "0");
  const auto& outages = targets[0].Find("outages")->items;
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_EQ(outages[0].Find("down_at")->text, "2026-12-16T21:05:35.000Z");
  EXPECT_EQ(outages[0].Find("up_at")->text, "2026-12-16T21:08:15.000Z");
  EXPECT_EQ(outages[0].Find("probes_lost")->text, "32");

  const Json& down = targets[1];
  EXPECT_TRUE(down.Find("outage_summary")->Find("down_now")->boolean);
  EXPECT_EQ(down.Find("outages")->items.at(0).Find("up_at")->kind, Json::Kind::kNull);

  // A target that never went down has the same members: zero counts, an empty list.
  const Json* calm = targets[2].Find("outage_summary");
  ASSERT_TRUE(calm);
  EXPECT_EQ(calm->Find("count")->text, "0");
  EXPECT_EQ(calm->Find("total_s")->text, "0.000");
  EXPECT_EQ(calm->Find("longest_s")->kind, Json::Kind::kNull);
  EXPECT_FALSE(calm->Find("down_now")->boolean);
  EXPECT_EQ(calm->Find("not_listed")->text, "0");
  ASSERT_TRUE(targets[2].Find("outages"));
  EXPECT_EQ(targets[2].Find("outages")->kind, Json::Kind::kArray);
  EXPECT_TRUE(targets[2].Find("outages")->items.empty());
  ASSERT_TRUE(targets[2].Find("minutes"));

  // 21:04:05 to 21:09:04: six minutes, an array per field.
  const Json* minutes = targets[0].Find("minutes");
  ASSERT_TRUE(minutes);
  EXPECT_EQ(minutes->Find("from")->text, "2026-12-16T21:04:00.000Z");
  EXPECT_EQ(minutes->Find("step_s")->text, "60");
  for (const char* key :
       {"replies", "lost", "local", "min_ms", "median_ms", "max_ms", "outage", "route_change"}) {
    ASSERT_TRUE(minutes->Find(key)) << key;
    EXPECT_EQ(minutes->Find(key)->items.size(), 6u) << key;
  }
  const auto texts = [&](const char* key) {
    std::vector<std::string> out;
    for (const Json& v : minutes->Find(key)->items) out.push_back(v.text);
    return out;
  };
  EXPECT_EQ(texts("outage"), (std::vector<std::string>{"0", "1", "1", "1", "1", "0"}));
  EXPECT_EQ(texts("replies"), (std::vector<std::string>{"55", "35", "0", "0", "45", "5"}));
  EXPECT_EQ(texts("lost"), (std::vector<std::string>{"0", "5", "12", "12", "3", "0"}));
  EXPECT_EQ(texts("median_ms"),
            (std::vector<std::string>{"8.000", "8.000", "", "", "12.000", "12.000"}));
  EXPECT_EQ(minutes->Find("median_ms")->items[2].kind, Json::Kind::kNull);
}

TEST(Outages, TextSectionOnlyWithOutages) {
  const std::vector<PingRow> rows = OutageFixture();
  const std::string text = hopvane::report::PingText(rows, kSpan);
  const auto section = text.find("\nOutages\n");
  ASSERT_NE(section, std::string::npos) << text;
  EXPECT_NE(text.find("still down", section), std::string::npos) << text;
  // Each outage names its target's label, at the end of its line.
  const auto headerEnd = text.find('\n', text.find('\n', section + 1) + 1);
  EXPECT_EQ(text.substr(headerEnd - 5, 6), "Label\n") << text;
  EXPECT_NE(text.find("32  core-sw1, rack 4\n", section), std::string::npos) << text;
  EXPECT_NE(text.find("42  @uplink\n", section), std::string::npos) << text;
  const std::vector<PingRow> calm{rows[2]};
  EXPECT_EQ(hopvane::report::PingText(calm, kSpan).find("Outages"), std::string::npos);
}

}  // namespace
