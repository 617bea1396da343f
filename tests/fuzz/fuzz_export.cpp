// The statistics reports on arbitrary names, addresses, round trips and
// times: pasted targets and reverse names can hold any bytes. Every form must
// come out valid UTF-8, the CSV and the JSON must read back strictly with the
// right shape and agree, no CSV text field may begin as a formula unguarded,
// and clean text must come back unchanged (in CSV once its guard is off).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../export_parsers.h"
#include "hopvane/stats/ping_stats.h"
#include "hopvane/stats/stats_export.h"

namespace {

using hopvane::WallTime;
using hopvane::report::HopRow;
using hopvane::report::PingRow;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Text the exporters must pass through untouched: valid UTF-8 whose only
// controls are TAB, CR and LF.
bool Clean(std::string_view text) {
  if (!exporttest::IsValidUtf8(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;  // C1
  }
  return true;
}

WallTime Time(FuzzedDataProvider& in) {
  // Within system_clock's ±292 years, and anywhere in them.
  return WallTime{} + std::chrono::nanoseconds(in.ConsumeIntegralInRange<std::int64_t>(
                          -9'000'000'000'000'000'000, 9'000'000'000'000'000'000));
}

// The CSV reads back with `fields` per record and a record per row, the JSON
// as a document with the rows under `key`, and both say the same.
exporttest::CsvRecords CheckForms(const std::string& csv, const std::string& json,
                                  const std::string& text, const char* key, std::size_t rows,
                                  std::size_t fields, std::size_t outages = 0) {
  Check(exporttest::IsValidUtf8(csv) && exporttest::IsValidUtf8(json) &&
        exporttest::IsValidUtf8(text));
  const auto records = exporttest::ParseCsv(csv);
  Check(records && records->size() == rows + 1);
  for (const auto& record : *records) Check(record.size() == fields);
  const auto doc = exporttest::ParseJson(json);
  Check(doc && doc->Find("from") && doc->Find("to"));
  const exporttest::Json* array = doc->Find(key);
  Check(array && exporttest::CsvMatchesJson(*records, *array));
  // The text report: a title, a header and one line per row; with outages a
  // blank line, "Outages", a header and one line per outage.
  std::size_t lines = 0;
  for (const char c : text) {
    Check(c != '\r' && c != '\t');
    if (c == '\n') ++lines;
  }
  Check(lines == rows + 2 + (outages > 0 ? outages + 3 : 0) && !text.empty() &&
        text.back() == '\n');
  return *records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const hopvane::report::Span span{Time(in), Time(in)};

  std::vector<PingRow> pings(in.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (PingRow& row : pings) {
    row.target = in.ConsumeRandomLengthString(64);
    row.address = in.ConsumeRandomLengthString(64);
    const WallTime start = Time(in);
    hopvane::PingStats stats(start);
    // Low thresholds, so that a few probes make outages.
    stats.SetAlertThresholds({in.ConsumeIntegralInRange(1, 3), in.ConsumeIntegralInRange(1, 3)});
    WallTime at = start;
    for (int n = in.ConsumeIntegralInRange(0, 12); n > 0; --n) {
      at += std::chrono::milliseconds(in.ConsumeIntegralInRange(-1000, 1'000'000));
      const std::int64_t roundTrip = in.ConsumeIntegral<std::int64_t>();
      const auto fate = static_cast<hopvane::probe::Fate>(in.ConsumeIntegralInRange(0, 3));
      stats.Add(at, roundTrip, fate, in.ConsumeIntegral<int>());
    }
    row.figures = stats.Summary();
    row.history = stats.History().Samples();
    row.outages = stats.Outages().Kept();
    row.minutes = stats.Minutes().Buckets();
  }
  std::size_t outages = 0;
  for (const PingRow& row : pings) outages += row.outages.size();

  std::vector<HopRow> hops(in.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (HopRow& row : hops) {
    row.hop = in.ConsumeIntegral<int>();
    row.name = in.ConsumeRandomLengthString(64);
    hopvane::HopStats stats;
    WallTime at = Time(in);
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
      std::vector<hopvane::HopProbe> probes(in.ConsumeIntegralInRange<std::size_t>(0, 3));
      for (auto& probe : probes) {
        probe.sender = in.ConsumeRandomLengthString(32);
        probe.roundTrip = in.ConsumeIntegral<std::int64_t>();
      }
      stats.AddRun(at, probes);
      at += std::chrono::seconds(in.ConsumeIntegralInRange(0, 100));
    }
    row.figures = stats.Summary();
    row.address = row.figures.address;
  }

  const auto pingRecords =
      CheckForms(hopvane::report::PingCsv(pings), hopvane::report::PingJson(pings, span),
                 hopvane::report::PingText(pings, span), "targets", pings.size(),
                 hopvane::report::PingColumns().size(), outages);
  // The outages' CSV: a header and a record per outage, seven fields each
  // (the label last), no text field begins as a formula.
  const auto outageRecords = exporttest::ParseCsv(hopvane::report::OutageCsv(pings));
  Check(outageRecords && outageRecords->size() == outages + 1);
  std::size_t record = 1;
  for (const PingRow& row : pings) {
    for (std::size_t n = 0; n < row.outages.size(); ++n, ++record) {
      const auto& fields = (*outageRecords)[record];
      Check(fields.size() == 7);
      const auto target = exporttest::CsvText(fields[0]);
      Check(target && exporttest::CsvText(fields[1]));
      if (Clean(row.target)) Check(*target == row.target);
    }
  }
  for (std::size_t i = 0; i < pings.size(); ++i) {
    if (Clean(pings[i].target))
      Check(exporttest::CsvText(pingRecords[i + 1][0]) == pings[i].target);
    if (Clean(pings[i].address))
      Check(exporttest::CsvText(pingRecords[i + 1][1]) == pings[i].address);
    // Every probe is a reply, a loss, or decided here: the counts add up.
    const auto count = [&](const char* key) {
      const auto& header = pingRecords[0];
      const auto at = std::find(header.begin(), header.end(), key);
      Check(at != header.end());
      return std::stoll(pingRecords[i + 1][static_cast<std::size_t>(at - header.begin())]);
    };
    Check(count("sent") ==
          count("received") + count("lost") + count("not_sent") + count("uncertain"));
  }
  const auto hopRecords =
      CheckForms(hopvane::report::HopCsv(hops), hopvane::report::HopJson(hops, span),
                 hopvane::report::HopText(hops, span), "hops", hops.size(),
                 hopvane::report::HopColumns().size());
  for (std::size_t i = 0; i < hops.size(); ++i) {
    if (Clean(hops[i].name)) Check(exporttest::CsvText(hopRecords[i + 1][2]) == hops[i].name);
  }
  return 0;
}
