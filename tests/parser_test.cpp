/*
 * Pins down how pasted text becomes a list of ping targets. Most checks are tables of cases that
 * run through TargetsOf and compare the whole list, order included. For each word the parser looks
 * for an IPv4 address first, then for a host name, possibly inside a URL, and otherwise may keep
 * the word as it stands; targets already listed are left out. A generated paste of thousands of
 * lines checks the same at size, and a last table covers ParseIPv4 and CheckIPv4 directly.
 */
#include "hopvane/names/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

using Targets = std::vector<std::string>;

// ParseInput returns either targets or a message. A message is recorded as a failure here, so a
// case that wants an empty list cannot pass by accident when this returns {}. ADD_FAILURE is used
// because the fatal ASSERT macros only work in functions returning void.
Targets TargetsOf(const std::string& text) {
  hopvane::ParseResult result = hopvane::ParseInput(text);
  if (const auto* message = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << "ParseInput gave a message: " << *message;
    return {};
  }
  return std::get<Targets>(std::move(result));
}

struct ParseCase {
  const char* name;
  std::string text;
  Targets want;
};

// Lets GoogleTest show a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

// Shared by the five tables below; the prefix given at each instantiation keeps their test names
// apart.
class ParseInputTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseInputTest, YieldsTargets) { EXPECT_EQ(TargetsOf(GetParam().text), GetParam().want); }

// Has to stay above kUrlsAndCsv, whose initialiser reads it: globals of one file are initialised
// from top to bottom.
const std::string kLetters63(63, 'a');

// Quotes and commas are cut from both ends of a word only. In CutSetInsideWordStays the outer
// quotes go, the inner ones break the host name, and so the rest is kept as one word.
const ParseCase kUrlsAndCsv[] = {
    {"AddressThenName", "192.0.2.1 alpha.example", {"192.0.2.1", "alpha.example"}},
    {"SchemeAndPath", "https://web.alpha.example/path/to/page.html", {"web.alpha.example"}},
    {"SchemeWithoutPath", "http://web.alpha.example", {"web.alpha.example"}},
    {"PathWithoutScheme", "web.alpha.example/status?x=1", {"web.alpha.example"}},
    {"Punycode", "www.xn--mnchen-3ya.example", {"www.xn--mnchen-3ya.example"}},
    {"CsvFields", R"("192.0.2.1", "alpha.example", 42)", {"192.0.2.1", "alpha.example", "42"}},
    {"CutSetAnyMix", R"(,"",192.0.2.1"",",)", {"192.0.2.1"}},
    // Quotes and commas inside a word stay; the address inside still wins.
    {"CsvFieldsWithoutSpace", R"("alpha.example","192.0.2.7")", {"192.0.2.7"}},
    {"CutSetInsideWordStays",
     R"("alpha.example","beta.example")",
     {R"(alpha.example","beta.example)"}},
    // The top label is bounded at 63 letters; beyond that the word stays whole.
    {"TopLabel63", "http://alpha." + kLetters63, {"alpha." + kLetters63}},
    {"TopLabel64", "http://alpha.a" + kLetters63, {"http://alpha.a" + kLetters63}},
    {"TopLabelOneLetter", "http://alpha.e", {"http://alpha.e"}},
    {"TopLabelNumeric", "alpha.example.123", {"alpha.example.123"}},
};
// The case name becomes part of the test name, so it must be unique within its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(UrlsAndCsv, ParseInputTest, ::testing::ValuesIn(kUrlsAndCsv),
                         [](const auto& info) { return std::string(info.param.name); });

const ParseCase kAddresses[] = {
    {"MasksDropped",
     "255.255.255.0 0.0.0.0 255.255.255.255 10.0.0.0 10.255.0.0 mask=255.255.255.0",
     {}},
    {"NetworksKept", "1.0.0.0 192.168.0.0", {"1.0.0.0", "192.168.0.0"}},
    {"MaskDropsWholeWord", "192.0.2.1/255.255.255.0", {}},
    {"InterfaceLine",
     "inet 192.0.2.10 netmask 255.255.255.0 broadcast 192.0.2.255",
     {"inet", "192.0.2.10", "netmask", "broadcast", "192.0.2.255"}},
    {"FirstAddressOfWord", "192.0.2.1,198.51.100.7", {"192.0.2.1"}},
    {"AddressInAssignment", "host=10.1.2.3;", {"10.1.2.3"}},
    {"LongLastOctetCut", "1.2.3.4567", {"1.2.3.45"}},
    {"FirstOctet256", "256.1.1.1", {"56.1.1.1"}},
    {"FirstOctet300", "300.1.2.3", {"00.1.2.3"}},
};
INSTANTIATE_TEST_SUITE_P(Addresses, ParseInputTest, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// These words hold neither an address nor a host name the parser would cut out, so they stay as
// typed, port and capitals included. Words of dots and exclamation marks yield nothing, yet a lone
// hyphen is kept.
const ParseCase kWholeWords[] = {
    {"SchemeInCapitals", "HTTPS://web.alpha.example/x", {"HTTPS://web.alpha.example/x"}},
    {"HostAndPort", "alpha.example:8443", {"alpha.example:8443"}},
    {"TrailingDot", "alpha.example.", {"alpha.example."}},
    {"AtBeforeHost", "admin@alpha.example", {"admin@alpha.example"}},
    {"PlainHostWord", "server01", {"server01"}},
    {"MoreThan15Letters", "abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrstuvwxyz"}},
    {"LoneHyphen", "-", {"-"}},
    {"PunctuationOnly", "... ! !!! .", {}},
    {"EmptyText", "", {}},
    {"BlanksOnly", " \t\r\n\f ", {}},
};
INSTANTIATE_TEST_SUITE_P(WholeWords, ParseInputTest, ::testing::ValuesIn(kWholeWords),
                         [](const auto& info) { return std::string(info.param.name); });

const ParseCase kRepeats[] = {
    {"RepeatsAndCase",
     "192.0.2.1 192.0.2.1 alpha.example alpha.example Alpha.example",
     {"192.0.2.1", "alpha.example", "Alpha.example"}},
    {"WordCaseKept", "ok ok OK", {"ok", "OK"}},
    // The address is taken, so the word is judged as a whole and is new.
    {"TakenAddressThenWord", "192.0.2.1 x192.0.2.1y", {"192.0.2.1", "x192.0.2.1y"}},
    {"WordThenAddress", "x192.0.2.1y 192.0.2.1", {"192.0.2.1"}},
    {"TakenAddressInUrl", "192.0.2.1 http://192.0.2.1/", {"192.0.2.1", "http://192.0.2.1/"}},
    // A repeated host name does not fall back to the whole word.
    {"TakenHostInUrl", "alpha.example https://alpha.example/login", {"alpha.example"}},
};
INSTANTIATE_TEST_SUITE_P(Repeats, ParseInputTest, ::testing::ValuesIn(kRepeats),
                         [](const auto& info) { return std::string(info.param.name); });

// Space, tab, line feed, carriage return and form feed split words; vertical tab and no-break
// space do not. The no-break space literals are split in two because a hex escape takes in all hex
// digits after it and would swallow the "be" of beta.
const ParseCase kSeparators[] = {
    {"FiveBlanks",
     "a.example\tb.example\nc.example\fd.example\re.example f.example",
     {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"}},
    {"RunsAndEnds", "\r\n\t 192.0.2.1 \t\r\n\r\n198.51.100.7\n", {"192.0.2.1", "198.51.100.7"}},
    {"VerticalTabJoins", "alpha.example\vbeta.example", {"alpha.example\vbeta.example"}},
    {"VerticalTabJoinsAddresses", "192.0.2.1\v198.51.100.7", {"192.0.2.1"}},
    {"NoBreakSpaceJoins",
     "alpha.example\xC2\xA0"
     "beta.example",
     {"alpha.example\xC2\xA0"
      "beta.example"}},
    // Non-ASCII letters are in no class: they break a host name but ASCII
    // letters elsewhere in the word still make it a host word.
    {"NonAsciiLettersOnly", "ÄÖÜ ñ", {}},
    {"NonAsciiInName", "münchen.example", {"münchen.example"}},
    {"NonAsciiInUrl", "https://www.münchen.example/", {"https://www.münchen.example/"}},
    {"NonAsciiLabelAndAsciiTop", "例え.jp", {"例え.jp"}},
};
INSTANTIATE_TEST_SUITE_P(Separators, ParseInputTest, ::testing::ValuesIn(kSeparators),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseInputPaste, ListsEveryTargetOfThousandsOfLines) {
  constexpr int kLines = 5000;
  std::string text;
  // "seen" opens each line but is listed once, at the front. "at" joins after the first name, so
  // the list holds 2 + 2 * 5000 = 10002 targets.
  Targets want = {"seen"};
  char line[128];
  for (int i = 0; i < kLines; ++i) {
    // 198.18.0.0/15 has room for every line; its first octet ends in 8, so no
    // address of it holds a 0-or-255 netmask run.
    const int host = i + 1;
    char address[32];
    // The last line has host 5000 = 19 * 256 + 136, giving 198.18.19.136.
    std::snprintf(address, sizeof address, "198.%d.%d.%d", 18 + host / 65536, host / 256 % 256,
                  host % 256);
    char name[32];
    std::snprintf(name, sizeof name, "host%04d.lab.example", i);
    std::snprintf(line, sizeof line, "seen %s at (%s)\r\n", name, address);
    text += line;
    want.emplace_back(name);
    if (i == 0) want.emplace_back("at");
    want.emplace_back(address);
  }
  const Targets got = TargetsOf(text);
  // A wrong count ends the test here with two plain numbers, before the long lists are compared.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
}

struct IPv4Case {
  const char* name;
  const char* text;
  // The first address found anywhere in the text, or empty when there is none.
  const char* parsed;  // ParseIPv4
  // True only if the text is an address from its first character to its last.
  bool whole;          // CheckIPv4
};

std::ostream& operator<<(std::ostream& out, const IPv4Case& c) { return out << c.name; }

class IPv4Test : public ::testing::TestWithParam<IPv4Case> {};

TEST_P(IPv4Test, ParsesAndChecks) {
  const IPv4Case& c = GetParam();
  EXPECT_EQ(hopvane::ParseIPv4(c.text), c.parsed);
  EXPECT_EQ(hopvane::CheckIPv4(c.text), c.whole);
}

const IPv4Case kIPv4[] = {
    {"Plain", "192.0.2.1", "192.0.2.1", true},
    {"AllZero", "0.0.0.0", "0.0.0.0", true},
    {"AllOnes", "255.255.255.255", "255.255.255.255", true},
    {"LeadingZeroFirst", "010.1.1.1", "010.1.1.1", true},
    {"LeadingZerosLast", "192.0.2.001", "192.0.2.001", true},
    {"InAssignment", "addr=192.0.2.1;", "192.0.2.1", false},
    {"LetterBefore", "x192.0.2.1", "192.0.2.1", false},
    {"SpaceBefore", " 192.0.2.1", "192.0.2.1", false},
    {"SpaceAfter", "192.0.2.1 ", "192.0.2.1", false},
    // $ means the end of the text, not the end of a line.
    {"LineFeedAfter", "192.0.2.1\n", "192.0.2.1", false},
    {"LongLastOctet", "1.2.3.4567", "1.2.3.45", false},
    {"FourDigitLastOctet", "192.0.2.0001", "192.0.2.000", false},
    {"FiveGroups", "1.2.3.4.5", "1.2.3.4", false},
    {"FirstOctet256", "256.1.1.1", "56.1.1.1", false},
    {"FirstOctet300", "300.1.2.3", "00.1.2.3", false},
    {"NoFittingRun", "999.999.999.999", "", false},
    {"ThreeGroups", "1.2.3", "", false},
    {"Name", "alpha.example", "", false},
    {"Empty", "", "", false},
};
INSTANTIATE_TEST_SUITE_P(Table, IPv4Test, ::testing::ValuesIn(kIPv4),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
