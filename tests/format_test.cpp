// The texts the views show for engine values.
#include "hopvane/names/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Round trips are in nanoseconds, so 23'456'789 is about 23.46 milliseconds and reads "23 ms".
struct TimeCase {
  // Zero and negative values read "TIMEOUT". The rows 1 and 499'999 bound "< 1 ms"; 500'000
  // already leaves that branch, and since 0.5 rounds to the even 0 it reads "0 ms".
  std::int64_t roundTrip;
  const char* text;
};

// The fixture has the same name as the function under test, so the test body must write hopvane::
// to reach the function and not the class.
class PingTimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PingTimeText, Formats) {
  EXPECT_EQ(hopvane::PingTimeText(GetParam().roundTrip), GetParam().text) << GetParam().roundTrip;
}

// Milliseconds round half to even, as C's "%.0f" does with the double.
INSTANTIATE_TEST_SUITE_P(Table, PingTimeText,
                         ::testing::Values(TimeCase{0, "TIMEOUT"}, TimeCase{-5, "TIMEOUT"},
                                           TimeCase{1, "< 1 ms"}, TimeCase{499'999, "< 1 ms"},
                                           TimeCase{500'000, "0 ms"}, TimeCase{500'001, "1 ms"},
                                           TimeCase{1'499'999, "1 ms"}, TimeCase{1'500'000, "2 ms"},
                                           TimeCase{2'500'000, "2 ms"}, TimeCase{3'500'000, "4 ms"},
                                           TimeCase{23'456'789, "23 ms"},
                                           TimeCase{4'000'000'001, "4000 ms"},
                                           TimeCase{INT64_MAX, "9223372036855 ms"}));

// The success flag leaves the line's form alone: an address and an error text both follow the
// target after a colon and a space.
TEST(ResolutionLine, TargetColonAnswer) {
  EXPECT_EQ(hopvane::ResolutionLine("alpha.example", {"198.51.100.7", true}),
            "alpha.example: 198.51.100.7");
  EXPECT_EQ(
      hopvane::ResolutionLine("nosuch.invalid", {"lookup nosuch.invalid: no such host", false}),
      "nosuch.invalid: lookup nosuch.invalid: no such host");
  // With both parts empty the separator still appears.
  EXPECT_EQ(hopvane::ResolutionLine("", {"", false}), ": ");
}

}  // namespace

namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Rounding comes before the unit is chosen: 999'500'000ns becomes 1000 whole milliseconds and
// reads "1s", not "1000ms". The sign is dropped, so -12ms reads "12ms".
struct DurationCase {
  nanoseconds duration;
  // Below one second the text is in milliseconds, except that zero reads "0s". Smaller units stay
  // even when they are zero, as in "1h0m0s" for 3600s; 60'250ms splits into 1 minute and 0.250
  // seconds and reads "1m0.25s".
  const char* text;
};

class FormatDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(FormatDuration, Formats) {
  EXPECT_EQ(hopvane::FormatDuration(GetParam().duration), GetParam().text)
      << GetParam().duration.count() << " ns";
}

// Rounded to whole milliseconds, halves away from zero, then written with
// trailing zeros of the fraction removed.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatDuration,
    ::testing::Values(DurationCase{0ns, "0s"}, DurationCase{499'999ns, "0s"},
                      DurationCase{500'000ns, "1ms"}, DurationCase{12ms, "12ms"},
                      DurationCase{12'499'999ns, "12ms"}, DurationCase{12'500'000ns, "13ms"},
                      DurationCase{999ms, "999ms"}, DurationCase{999'500'000ns, "1s"},
                      DurationCase{1s, "1s"}, DurationCase{1500ms, "1.5s"},
                      DurationCase{1004ms, "1.004s"}, DurationCase{1'040'000'000ns, "1.04s"},
                      DurationCase{59'999ms, "59.999s"}, DurationCase{60'250ms, "1m0.25s"},
                      DurationCase{61s, "1m1s"}, DurationCase{3600s, "1h0m0s"},
                      DurationCase{3723'004ms, "1h2m3.004s"}, DurationCase{-12ms, "12ms"}));

struct HopLineCase {
  const char* name;
  // The hop number comes first, then the host or a message, then any results. The line keeps the
  // number in front but moves the second string behind the results, so {"1", "x"}, which has no
  // results, becomes number, tab, host.
  std::vector<std::string> item;
  // Trailing spaces are part of the expected text. The hop number is right-aligned to two
  // characters and the host is padded to 45: in "wide characters" it is 25 characters long and
  // gets 20 spaces, though it takes 28 bytes. A host of 50 stays whole, without padding.
  const char* line;
};

class HopLine : public ::testing::TestWithParam<HopLineCase> {};

TEST_P(HopLine, Formats) { EXPECT_EQ(hopvane::HopLine(GetParam().item), GetParam().line); }

// A result shorter than ten characters is filled up to ten, so "RTT: 4ms" gets two spaces, while a
// lone "*" gets a wider field of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, HopLine,
    ::testing::Values(
        HopLineCase{"answered",
                    {" 2", "router.example [192.0.2.1]", "RTT: 4ms", "*", "RTT: 5ms"},
                    " 2\tRTT: 4ms  \t*               \tRTT: 5ms  \trouter.example [192.0.2.1]"
                    "                   "},
        HopLineCase{"silent",
                    {" 4", "Request timed out", "*", "*", "*"},
                    " 4\t*               \t*               \t*               \t"
                    "Request timed out                            "},
        // Ten characters or more: no padding, nothing cut.
        HopLineCase{"wide results",
                    {"12", "192.0.2.142", "RTT: 123ms", "Unexpected ICMP message", "RTT: 1.004s"},
                    "12\tRTT: 123ms\tUnexpected ICMP message\tRTT: 1.004s\t192.0.2.142"
                    "                                  "},
        // Widths count characters: "ü" and "路" are one character each.
        HopLineCase{
            "wide characters",
            {"3", "r\xC3\xBC\xE8\xB7\xAF.example [192.0.2.130]", "RTT: 1ms", "RTT: 1ms",
             "RTT: 1ms"},
            " 3\tRTT: 1ms  \tRTT: 1ms  \tRTT: 1ms  \tr\xC3\xBC\xE8\xB7\xAF.example [192.0.2.130]"
            "                    "},
        HopLineCase{"long host",
                    {"30", std::string(50, 'h')},
                    "30\t"
                    "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"},
        HopLineCase{
            "two strings", {"1", "x"}, " 1\tx                                            "}),
    [](const ::testing::TestParamInfo<HopLineCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so "wide
      // results" becomes "wide_results". The names must also differ within the suite.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// What the ping and trace views show and probe for a target and its answer.
struct TargetCase {
  const char* name;
  const char* target;
  // A successful answer goes into the brackets of the header. When the lookup failed, an address
  // target is repeated there instead, while for a name the answer's text becomes part of the
  // failure line.
  hopvane::Resolution answer;
  const char* ping;     // the ping view's header, or the line of a name that failed
  const char* trace;    // the trace header; "" when the name failed
  const char* address;  // what is traced
  const char* probe;    // what is pinged; nullptr for nothing
};

class ViewOfTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ViewOfTarget, HeaderAndAddress) {
  const TargetCase& c = GetParam();
  const hopvane::TargetView view = hopvane::ViewOfTarget(c.target, c.answer);
  // A failure text means there is no header to show: the failure line is compared in the ping
  // header's place, and ViewHeader is not called for such a view.
  const bool failed = !view.failure.empty();
  EXPECT_EQ(failed ? view.failure : hopvane::ViewHeader(hopvane::HeaderKind::kPing, view), c.ping);
  EXPECT_EQ(failed ? "" : hopvane::ViewHeader(hopvane::HeaderKind::kTrace, view), c.trace);
  EXPECT_EQ(view.address, c.address);
  // The null case is split off because comparing a string with a null const char* is undefined.
  // The streamed Text() runs only when the expectation fails, which is when the optional holds a
  // value. In the other branch "(none)" turns a missing probe into a mismatch.
  if (c.probe == nullptr)
    EXPECT_FALSE(view.probe.has_value()) << view.probe->Text();
  else
    EXPECT_EQ(view.probe ? view.probe->Text() : "(none)", c.probe);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewOfTarget,
    ::testing::Values(TargetCase{"QuadWithName",
                                 "192.0.2.130",
                                 {"r1.path.example", true},
                                 "Pinging 192.0.2.130 [r1.path.example] with 32 bytes of data:",
                                 "Traceroute to 192.0.2.130 [r1.path.example]:\n\n",
                                 "192.0.2.130",
                                 "192.0.2.130"},
                      TargetCase{"QuadWithoutName",
                                 "192.0.2.162",
                                 {"PTR record lookup timed out", false},
                                 "Pinging 192.0.2.162 [192.0.2.162] with 32 bytes of data:",
                                 "Traceroute to 192.0.2.162 [192.0.2.162]:\n\n",
                                 "192.0.2.162",
                                 "192.0.2.162"},
                      // A reverse name is never what gets probed, whatever it holds.
                      TargetCase{"QuadWhoseNameIsAQuad",
                                 "192.0.2.138",
                                 {"198.51.100.8", true},
                                 "Pinging 192.0.2.138 [198.51.100.8] with 32 bytes of data:",
                                 "Traceroute to 192.0.2.138 [198.51.100.8]:\n\n",
                                 "192.0.2.138",
                                 "192.0.2.138"},
                      TargetCase{"Name",
                                 "dst.path.example",
                                 {"192.0.2.142", true},
                                 "Pinging dst.path.example [192.0.2.142] with 32 bytes of data:",
                                 "Traceroute to dst.path.example [192.0.2.142]:\n\n",
                                 "192.0.2.142",
                                 "192.0.2.142"},
                      TargetCase{"NameThatFailed",
                                 "nosuch.invalid",
                                 {"lookup nosuch.invalid: no such host", false},
                                 "nosuch.invalid: lookup nosuch.invalid: no such host",
                                 "",
                                 "",
                                 nullptr},
                      // A quad with a leading zero has its header but nothing to ping; the
                      // trace is handed the text and says why it cannot resolve it.
                      TargetCase{"LeadingZero",
                                 "010.1.1.1",
                                 {"PTR record lookup timed out", false},
                                 "Pinging 010.1.1.1 [010.1.1.1] with 32 bytes of data:",
                                 "Traceroute to 010.1.1.1 [010.1.1.1]:\n\n",
                                 "010.1.1.1",
                                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
