// Which texts are addresses: the canonical reading the probes and reverse
// lookups use, the resolver's wider reading that makes a word a name no host
// has, and the parser's dotted-quad shape. One table, so that a change to
// one reading shows against the other two.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hopvane/ip_address.h"
#include "hopvane/names/parser.h"

namespace {

using hopvane::IpAddress;
using hopvane::IpFamily;

struct TextCase {
  const char* text;
  const char* canonical;  // IpAddress::FromText(text)->Text(), nullptr when refused
  bool shorthand;         // IsNumericShorthand
  bool dottedQuad;        // CheckIPv4
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
  return out << '"' << c.text << '"';
}

class AddressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AddressTextTest, EachReadingDecidesAsDocumented) {
  const TextCase& c = GetParam();
  const auto address = IpAddress::FromText(c.text);
  if (c.canonical == nullptr) {
    EXPECT_FALSE(address.has_value()) << address->Text();
  } else {
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->Text(), c.canonical);
  }
  EXPECT_EQ(hopvane::IsNumericShorthand(c.text), c.shorthand);
  EXPECT_EQ(hopvane::CheckIPv4(c.text), c.dottedQuad);
  // A text is never both an address and a shorthand for one.
  EXPECT_FALSE(address && c.shorthand);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressTextTest,
    ::testing::Values(
        // Accepted: canonical literals.
        TextCase{"192.0.2.1", "192.0.2.1", false, true},
        TextCase{"0.0.0.0", "0.0.0.0", false, true},
        TextCase{"255.255.255.255", "255.255.255.255", false, true},
        TextCase{"2001:db8::7", "2001:db8::7", false, false},
        TextCase{"2001:DB8:0:0::7", "2001:db8::7", false, false},
        TextCase{"::ffff:192.0.2.1", "::ffff:192.0.2.1", false, false},
        // Refused: forms inet_aton takes; the resolver must not see them as names.
        TextCase{"010.1.1.1", nullptr, true, true}, TextCase{"192.0.2.001", nullptr, true, true},
        TextCase{"1", nullptr, true, false}, TextCase{"2024", nullptr, true, false},
        TextCase{"10.1", nullptr, true, false}, TextCase{"127.1", nullptr, true, false},
        TextCase{"0x7f.1", nullptr, true, false}, TextCase{"0x7f000001", nullptr, true, false},
        TextCase{"017700000001", nullptr, true, false},
        // Refused and names: nothing reads them as an address.
        TextCase{"256.1.1.1", nullptr, false, false}, TextCase{"1.2.3.4.5", nullptr, false, false},
        TextCase{"192.0.2.1 trailing", nullptr, false, false},
        TextCase{" 192.0.2.1", nullptr, false, false},
        TextCase{"alpha.example", nullptr, false, false}, TextCase{"", nullptr, false, false}));

TEST(AddressTextTest, FamilyFollowsTheText) {
  EXPECT_EQ(IpAddress::FromText("192.0.2.1")->family, IpFamily::kV4);
  EXPECT_EQ(IpAddress::FromText("192.0.2.1")->Size(), 4u);
  EXPECT_EQ(IpAddress::FromText("2001:db8::1")->family, IpFamily::kV6);
}

}  // namespace
