// The labels found beside pasted targets: one table of real pastes and
// hostile ones, each with the (target, label) pairs expected, and the rules
// every label keeps whatever the text.

#include "hopvane/names/labels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "export_parsers.h"
#include "hopvane/names/parser.h"

namespace hopvane {

// GoogleTest finds a printer by argument-dependent lookup, so this one stands in hopvane beside
// TargetLabel and not in the unnamed namespace below. A failed comparison then shows each pair as
// text instead of raw bytes.
void PrintTo(const TargetLabel& l, std::ostream* os) {
  *os << "{" << l.target << ", " << l.label << "}";
}

namespace {

using Pairs = std::vector<TargetLabel>;

// The expected pairs are compared as a whole vector, so they must stand in the order FindLabels
// returns them. A target without a label has no entry at all, which is why a plain list expects
// nothing.
struct Paste {
  const char* name;
  // A std::string and not a C string, because one paste holds a NUL in the middle and needs its
  // length given.
  std::string text;
  Pairs expected;
};

// Counts pieces, not bytes: Repeat("é", 100) is 100 characters in 200 bytes. Zero times gives an
// empty string.
std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A label's rules that hold for any text: valid UTF-8, bounded, no control
// or bidirectional character, no blank at either end or twice in a row, and
// only for a target ParseInput takes.
void ExpectWellFormed(std::string_view text, const std::vector<TargetLabel>& labels) {
  const ParseResult parsed = ParseInput(text);
  // std::get throws when ParseInput returned its other alternative, so this helper is only for
  // texts that parse to a list of targets.
  const auto& targets = std::get<std::vector<std::string>>(parsed);
  // The lookup is by exact spelling: a label whose target differs from ParseInput's form by one
  // character fails the check below.
  const std::unordered_set<std::string> taken(targets.begin(), targets.end());
  for (const TargetLabel& l : labels) {
    SCOPED_TRACE(l.target);
    EXPECT_TRUE(taken.contains(l.target));
    EXPECT_TRUE(exporttest::IsValidUtf8(l.label));
    // Fatal because front() and back() on an empty string are undefined. ASSERT returns from this
    // helper alone, so the labels after the empty one go unchecked while the calling test carries
    // on.
    ASSERT_FALSE(l.label.empty());
    EXPECT_NE(l.label.front(), ' ');
    EXPECT_NE(l.label.back(), ' ');
    EXPECT_EQ(l.label.find("  "), std::string::npos);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < l.label.size(); ++i) {
      const auto b = static_cast<unsigned char>(l.label[i]);
      // Each byte that is not a UTF-8 continuation byte (binary 10xxxxxx) begins a character. "é"
      // is C3 A9: C3 counts, A9 does not, so the limit is held against characters and not bytes.
      if ((b & 0xC0) != 0x80) ++chars;
      // This catches only the one-byte controls. U+0085 and U+009B take two bytes in UTF-8, both
      // above 0x7F, and are looked for as strings below.
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "control at " << i;
    }
    // The ellipsis of a shortened label counts too: 63 characters and "…" make 64.
    EXPECT_LE(chars, kMaxLabelChars);
    for (const char* bad : {"\u0085", "\u009B", "\u061C", "\u200E", "\u200F", "\u202A", "\u202E",
                            "\u2066", "\u2069", "\uFEFF"})
      EXPECT_EQ(l.label.find(bad), std::string::npos);
  }
}

// Built on the first call and then shared by reference, so tests must not depend on changing it.
// Literals such as "a\x01" and "b" are split because a hex escape takes in every hex digit that
// follows, and the b would become part of it. In the case of many words, eight words of 7 letters
// and the 7 blanks between them fill 63 characters, and the ellipsis follows the last letter
// directly.
const std::vector<Paste>& Pastes() {
  static const std::vector<Paste> pastes = {
      // Real pastes.
      {"plain list", "192.0.2.1\n198.51.100.7\nweb.example\n", {}},
      {"slash comment",
       "192.0.2.1 //PLC\n198.51.100.7 // Line 2 dryer\n",
       {{"192.0.2.1", "PLC"}, {"198.51.100.7", "Line 2 dryer"}}},
      {"hash comment kept as written",
       "203.0.113.41\t# core, rack 4; row 2 | 192.0.2.9 was here\n",
       {{"203.0.113.41", "core, rack 4; row 2 | 192.0.2.9 was here"}}},
      {"comment as the last cell of a quoted field or a table row",
       "192.0.2.1,\"# core, rack 4\"\n| 198.51.100.7 | // web; front |\n",
       {{"192.0.2.1", "core, rack 4"}, {"198.51.100.7", "web; front"}}},
      {"hosts file",
       "127.0.0.1 localhost\n"
       "192.0.2.1 core-sw1 core-sw1.example   # rack 4\n"
       "198.51.100.7\tprinter.example\n"
       "# 203.0.113.5 old-router\n",
       {{"127.0.0.1", "localhost"},
        {"192.0.2.1", "core-sw1 core-sw1.example rack 4"},
        {"core-sw1.example", "core-sw1 rack 4"},
        {"198.51.100.7", "printer.example"},
        {"203.0.113.5", "old-router"}}},
      {"ip -4 addr",
       "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN\n"
       "    inet 127.0.0.1/8 scope host lo\n"
       "       valid_lft forever preferred_lft forever\n"
       "2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP\n"
       "    inet 192.0.2.10/24 brd 192.0.2.255 scope global dynamic noprefixroute eth0\n"
       "    inet 198.51.100.3/24 scope global secondary noprefixroute\n",
       {{"127.0.0.1", "lo"}, {"192.0.2.10", "eth0"}, {"192.0.2.255", "eth0"}}},
      {"syslog lines",
       "Dec 18 03:22:16 fw1 kernel: DROP IN=eth0 SRC=198.51.100.7 DST=192.0.2.1 LEN=60\n"
       "2026-12-18T03:22:17.125+00:00 gw2 sshd[812]: Failed password from 203.0.113.9 port 4242\n",
       {{"198.51.100.7", "fw1 kernel: DROP IN=eth0 LEN=60"},
        {"192.0.2.1", "fw1 kernel: DROP IN=eth0 LEN=60"},
        {"203.0.113.9", "gw2 sshd[812]: Failed password from port 4242"}}},
      {"syslog priority and the kernel's time left out",
       "<134>Dec 18 03:22:16 fw1 kernel: DROP SRC=198.51.100.7\n"
       "<134> Dec 18 03:22:17 fw2 kernel: DROP SRC=198.51.100.9\n"
       "[   12.500000] eth0: link up 198.51.100.8\n"
       "<6>[    1.250000] e1000e: eth1 NIC Link is Up 203.0.113.7\n",
       {{"198.51.100.7", "fw1 kernel: DROP"},
        {"198.51.100.9", "fw2 kernel: DROP"},
        {"198.51.100.8", "eth0: link up"},
        {"203.0.113.7", "e1000e: eth1 NIC Link is Up"}}},
      {"a line with two addresses is no hosts line",
       "203.0.113.5 192.0.2.25 mail.example # NAT\n",
       {{"203.0.113.5", "NAT"}, {"192.0.2.25", "NAT"}, {"mail.example", "NAT"}}},
      {"CSV with quotes and a header",
       "name,address,description\n"
       "core-sw1,192.0.2.1,\"Core switch, rack 4\"\n"
       "\"web.example\",\"198.51.100.7\",\"Web front\"\n"
       "nas,203.0.113.20,\n",
       {{"192.0.2.1", "core-sw1 Core switch rack 4"},
        // ParseInput reads this line as one word: its first address alone.
        {"198.51.100.7", "Web front"},
        {"203.0.113.20", "nas"}}},
      {"Markdown table",
       "| Host | Address | Role |\n"
       "|---|:---:|---|\n"
       "| core-sw1 | 192.0.2.1 | Core switch |\n"
       "| | 198.51.100.7 | |\n",
       {{"192.0.2.1", "core-sw1 Core switch"}}},
      {"URLs",
       "https://status.example/health?full=1 status page\nhttp://192.0.2.80:8080/ kiosk\n",
       {{"status.example", "status page"}, {"192.0.2.80", "kiosk"}}},
      {"netmask and prefix lengths dropped",
       "ip route 198.51.100.0 255.255.255.0 192.0.2.254 # to branch\n192.0.2.7 /24 lab\n",
       {{"198.51.100.0", "ip route to branch"},
        {"192.0.2.254", "ip route to branch"},
        {"192.0.2.7", "lab"}}},
      {"a lone word and its comment",
       "server01 # backup box\nserver02 backup box\n",
       {{"server01", "backup box"}}},
      {"the first line with a label wins",
       "192.0.2.1\n192.0.2.1 first\n192.0.2.1 second\n",
       {{"192.0.2.1", "first"}}},
      {"CRLF lines",
       "192.0.2.1 alpha\r\n198.51.100.7 beta\r\n",
       {{"192.0.2.1", "alpha"}, {"198.51.100.7", "beta"}}},
      {"non-ASCII kept", "192.0.2.1 Zürich Büro 東京\n", {{"192.0.2.1", "Zürich Büro 東京"}}},
      // Hostile pastes.
      {"long label cut at a character",
       "192.0.2.1 " + Repeat("é", 100) + "\n",
       {{"192.0.2.1", Repeat("é", 63) + "…"}}},
      {"many words cut with no blank before the ellipsis",
       "192.0.2.1 " + Repeat("abcdefg ", 20) + "\n",
       {{"192.0.2.1", "abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg…"}}},
      {"long comment word behind its marker",
       "192.0.2.1 #" + Repeat("x", 200) + "\n",
       {{"192.0.2.1", Repeat("x", 63) + "…"}}},
      {"controls are blanks",
       std::string("192.0.2.1 a\x01"
                   "b\x7F"
                   "c\xC2\x85"
                   "d\x1B[31m\n"),
       {{"192.0.2.1", "a b c d [31m"}}},
      {"NUL is a blank", std::string("192.0.2.1 core\0sw\n", 18), {{"192.0.2.1", "core sw"}}},
      {"bidirectional controls dropped",
       "192.0.2.1 \u202Egnp.exe\u202C \u2066isolated\u2069 \u200Fmark\u061C\n",
       {{"192.0.2.1", "gnp.exe isolated mark"}}},
      {"invalid UTF-8 replaced",
       std::string("192.0.2.1 ab\xFF"
                   "c \xC3 \xE2\x82 \xED\xA0\x80 \xF0\x82\x82\xAC\n"),
       {{"192.0.2.1",
         "ab\uFFFDc \uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD"}}},
      {"a label of nothing but dropped characters", "192.0.2.1 \u202E\u202C \u200B\n", {}},
  };
  return pastes;
}

// Each paste goes through both forms of FindLabels, the one that takes the text alone and the one
// that is handed the targets, and both must give the same pairs in the same order.
TEST(FindLabelsTest, PastesGiveTheirLabels) {
  for (const Paste& p : Pastes()) {
    // The loop runs all pastes in one test, so the name in the trace is what tells a failing paste
    // from the others.
    SCOPED_TRACE(p.name);
    const std::vector<TargetLabel> found = FindLabels(p.text);
    EXPECT_EQ(found, p.expected);
    ExpectWellFormed(p.text, found);
    // A caller holding ParseInput's list gets the same without a second parse.
    const ParseResult parsed = ParseInput(p.text);
    // The pointer leads into the parsed variant, which therefore has to be a named local that
    // outlives the call below.
    if (const auto* targets = std::get_if<std::vector<std::string>>(&parsed)) {
      EXPECT_EQ(FindLabels(p.text, *targets), p.expected);
    }
  }
}

TEST(FindLabelsTest, ParseInputIsTheSameWithLabelsFound) {
  // The label pass reads the text and leaves the targets as they were.
  for (const Paste& p : Pastes()) {
    SCOPED_TRACE(p.name);
    // Taken before FindLabels runs, so that state left behind by the label pass would show as a
    // difference in the second parse.
    const ParseResult before = ParseInput(p.text);
    (void)FindLabels(p.text);
    // Compares the whole variant: the same alternative and, within it, the same content in the
    // same order.
    EXPECT_EQ(ParseInput(p.text), before);
  }
}

TEST(FindLabelsTest, AHugeLineIsReadInOnePassAndStaysBounded) {
  // 4 MB on one line: every word is a target to ParseInput, so the pass
  // judges each; the label is still one bounded line.
  std::string text = "192.0.2.1";
  // The size ends the loop, at 4,194,304 bytes or just past it; i only numbers the words, which
  // repeat after w999.
  for (int i = 0; text.size() < (4u << 20); ++i) text += " w" + std::to_string(i % 1000);
  // The second line puts 1 MiB of control characters before its address and one word of 1 MiB
  // behind it, so both skipping blanks and cutting a word meet an extreme length.
  text += "\n" + std::string(1u << 20, '\x01') + "198.51.100.7 " + std::string(1u << 20, 'z');
  const auto start = std::chrono::steady_clock::now();
  const std::vector<TargetLabel> found = FindLabels(text);
  // Fatal because the next lines index both entries. Two are expected although the first line is
  // full of words: only the two addresses get a label.
  ASSERT_EQ(found.size(), 2u);
  // The first nine characters are enough to show that the label starts with the words nearest the
  // address, in their order.
  EXPECT_EQ(found[0].label.substr(0, 9), "w0 w1 w2 ");
  // 63 letters and the ellipsis are 64 characters but 66 bytes, since "…" takes three bytes in
  // UTF-8.
  EXPECT_EQ(found[1].label, std::string(63, 'z') + "…");
  ExpectWellFormed(text, found);
  // Only printed: speed is the benchmarks' to judge.
  std::printf("4 MB line and 2 MB of controls: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
}

TEST(CleanLabelTest, TypedLabelsKeepTheirPunctuation) {
  // Both sides are std::string so that the case of a NUL and a \x01 can state its length of 2; it
  // cleans to an empty label. In the last case the 63rd character would be a blank, which is
  // dropped before the ellipsis: 20 times "ab " and "ab" are 62 characters, and with "…" the label
  // has 63.
  const struct {
    std::string typed;
    std::string clean;
  } cases[] = {
      {"  Core switch, rack 4 | row 2  ", "Core switch, rack 4 | row 2"},
      {"\u202Eevil\u202C\ttab\nline", "evil tab line"},
      {std::string("\x00\x01", 2), ""},
      {Repeat("ab ", 40), Repeat("ab ", 20) + "ab…"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanLabel(c.typed), c.clean) << c.typed;
  EXPECT_EQ(LabelledName("core-sw1", "198.51.100.7"), "core-sw1 (198.51.100.7)");
  // An empty label gives the target alone, without parentheses or a leading blank.
  EXPECT_EQ(LabelledName("", "198.51.100.7"), "198.51.100.7");
}

}  // namespace
}  // namespace hopvane
