// Reports of the endless views' statistics, for people to paste into a
// ticket: an aligned text table, CSV (RFC 4180) and JSON (RFC 8259).
//
// Targets and reverse names are whatever was pasted or answered, so every
// string is made valid UTF-8 on the way out:
// - an ill-formed sequence becomes one U+FFFD per maximal subpart (as
//   Unicode's "substitution of maximal subparts" and browsers do);
// - C0 controls other than TAB, CR and LF, DEL and the C1 controls
//   (U+0080..U+009F) become U+FFFD too: a terminal or spreadsheet that shows
//   the report must not act on them;
// - CSV keeps TAB, CR and LF inside quoted fields, JSON escapes them, and the
//   text report turns them into spaces so that each row stays one line.
// In CSV, a text field that begins with =, +, -, @, TAB or CR would be a
// formula to a spreadsheet (a reverse name is whatever the DNS server's
// owner chose): it gets a leading ' that keeps it text, and so does one that
// begins with ' itself, so that dropping one leading ' always gives the text
// back. Numbers are never quoted so; JSON and the text report keep the text
// as it is.
//
// Times are UTC ISO 8601, round trips milliseconds with three decimals
// (rounded to the µs, halves away from zero), losses percent with two.
// Nothing depends on the locale; nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hopvane/stats/ping_stats.h"

namespace hopvane::report {

// One ping target, in the view's order.
struct PingRow {
  std::string target;   // as the user pasted it
  std::string address;  // the address probed; empty when the name did not resolve
  PingFigures figures;
  std::vector<HistorySample> history;  // oldest first; JSON only
  // The outages kept (OutageLog::Kept), oldest first: the text report's
  // section, the JSON and OutageCsv. Count, total and longest over the whole
  // run are in figures.outages.
  std::vector<Outage> outages{};
  // The minutes kept (MinuteHistory::Buckets), oldest first; JSON only.
  std::vector<MinuteBucket> minutes{};
  std::string label{};  // the pasted or given label (labels.h); may be empty
};

// One hop line of a trace.
struct HopRow {
  int hop = 0;
  std::string address;  // the latest that answered; empty when none did
  std::string name;     // its reverse name; may be empty
  HopFigures figures;
  std::string label{};  // the label of the pasted target this hop is; may be empty
};

// The time the figures cover.
struct Span {
  WallTime from;
  WallTime to;
};

// A title line with the span to the second, a header line, then one line per
// row with the CSV's columns but the probe times, padded to the widest cell
// (numbers to the right), "-" for a value not known yet and "*" for a hop
// without an answer. Lines end in LF. When a ping target has outages, a
// blank line, "Outages" and a table of them with OutageCsv's columns follow
// ("still down" for an outage under way), the label last.
std::string PingText(const std::vector<PingRow>& rows, Span span);
std::string HopText(const std::vector<HopRow>& rows, Span span);

// The CSV's columns in order, which the JSON has under the same names. These
// come first, in this order, and others only ever after them:
//   target,address,sent,received,loss_pct,last_ms,min_ms,avg_ms,max_ms,stdev_ms,jitter_ms
//   hop,address,name,sent,received,loss_pct,last_ms,min_ms,avg_ms,max_ms,stdev_ms,route_changes
// Then first_probe and last_probe: when the first and the latest probe
// happened (a reply when it came, a probe without one when it was sent; a
// hop's: its first and latest run), UTC to the ms. Then a ping target's
// lost, not_sent and uncertain: its probes without a reply by who decided
// them; loss_pct is lost / (received + lost), the network's loss alone.
// Then label: the words pasted beside the target, or given by Rename; empty
// without one (a hop has one when it is a pasted target).
// Standard deviations are the population's; jitter is the mean absolute
// difference between the round trips of successive replies.
std::vector<std::string> PingColumns();
std::vector<std::string> HopColumns();

// A header line, then one record per row; every line ends in CRLF. An absent
// value (no probe or no reply yet, an address not known) is an empty field.
std::string PingCsv(const std::vector<PingRow>& rows);
std::string HopCsv(const std::vector<HopRow>& rows);

// The outages of the rows, a record each, targets in order and each one's
// oldest first, under the header
//   target,address,down_at,up_at,duration_s,probes_lost
// and then label, as in PingCsv. down_at from the send time of the first
// lost probe, up_at at the first reply of those that brought the target
// back (empty while it is down), duration_s with three decimals (up to the
// latest probe while down). Quoted and guarded as PingCsv.
std::string OutageCsv(const std::vector<PingRow>& rows);

// {"from", "to", "columns", "targets" | "hops": [...]}, times to the
// millisecond. "columns" says what each column means; each row has the CSV's
// columns under the same names, null where the CSV has an empty field, and
// the ping's loss runs and history, the hop's addresses and routes. A ping
// history sample without a reply says who decided it: "fate" is "lost",
// "not_sent" or "uncertain". Every ping target also has "outage_summary"
// and "outages" (zero counts and an empty list when it never went down) and
// "minutes", an array per field with one value a minute from "from" on
// (empty arrays and a null "from" before any probe).
std::string PingJson(const std::vector<PingRow>& rows, Span span);
std::string HopJson(const std::vector<HopRow>& rows, Span span);

}  // namespace hopvane::report
