// Text services: replacing, upper case, Base64 and decimal numbers.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "numora/host/utilities.h"

namespace {

using namespace std::string_literals;

// Compares the results of CStrOperation with fixed expected texts. For replacing, upper case and
// Base64, a row of a table becomes a test of its own, named by the row; the replace table feeds
// two tests, so the byte and the wide version are held to the same results. Decimal numbers are
// checked in one loop instead. Rows with NUL characters pin that texts are handled by length and
// not as C strings.
struct ReplaceCase {
  std::string name;
  std::string text;
  std::string from;
  std::string to;
  std::string expected;
};

void PrintTo(const ReplaceCase& row, std::ostream* os) { *os << row.name; }

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesEveryOccurrenceLeftToRight) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(CStrOperation::Replace(c.text, c.from, c.to), c.expected);
}

// The same cases in wide text, where each byte becomes one code unit.
TEST_P(ReplaceTest, WideVersionBehavesTheSame) {
  // The iterator constructor turns one char into one wide unit without decoding, which is right
  // for the ASCII rows of this table. A row with bytes above 0x7F would need a real conversion.
  const auto wide = [](const std::string& s) { return WideString(s.begin(), s.end()); };
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(CStrOperation::ReplaceW(wide(c.text), wide(c.from), wide(c.to)), wide(c.expected));
}

// The rows fix a single pass that goes on behind each match. In "aaa" the match of "aa" at 0 moves
// the scan to 2, where one a is left, so the result is "ba"; in "abc" the inserted "bb" is not
// searched again. An empty pattern leaves the text as it is. The s suffix keeps the NULs, where a
// plain literal would end at the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(ReplaceCase{"EveryOccurrence", "a b c d", " ", "", "abcd"},
                      ReplaceCase{"MacSeparators", "AA:BB:CC:DD:EE:FF", ":", "", "AABBCCDDEEFF"},
                      ReplaceCase{"LongerReplacement", "a.b.c", ".", "::", "a::b::c"},
                      ReplaceCase{"OverlappingEven", "aaaa", "aa", "b", "bb"},
                      ReplaceCase{"OverlappingOdd", "aaa", "aa", "b", "ba"},
                      ReplaceCase{"ReplacementContainsPattern", "abc", "b", "bb", "abbc"},
                      ReplaceCase{"ReplacementCreatesPattern", "aab", "ab", "a", "aa"},
                      ReplaceCase{"WholeText", "xyz", "xyz", "1", "1"},
                      ReplaceCase{"AtBothEnds", "--a--", "--", "+", "+a+"},
                      ReplaceCase{"NoOccurrence", "abc", "d", "x", "abc"},
                      ReplaceCase{"PatternLongerThanText", "ab", "abc", "x", "ab"},
                      ReplaceCase{"EmptySearchChangesNothing", "abc", "", "x", "abc"},
                      ReplaceCase{"EmptyText", "", "a", "b", ""},
                      ReplaceCase{"EmbeddedNul", "a\0b\0c"s, "\0"s, "-", "a-b-c"}),
    [](const auto& info) { return info.param.name; });

// U+1F600 takes two units, D83D DE00, and the pair is replaced by the single unit 00E9, so five
// units become three.
TEST(ReplaceWTest, ReplacesWholeSurrogatePairsAndNonAsciiText) {
  EXPECT_EQ(CStrOperation::ReplaceW(WIDE_TEXT("\U0001F600x\U0001F600"), WIDE_TEXT("\U0001F600"),
                                    WIDE_TEXT("\u00e9")),
            WIDE_TEXT("\u00e9x\u00e9"));
  EXPECT_EQ(CStrOperation::ReplaceW(WIDE_TEXT("\u4e2d:\u6587"), WIDE_TEXT(":"), WIDE_TEXT("")),
            WIDE_TEXT("\u4e2d\u6587"));
}

struct UpperCase {
  std::string name;
  WideString text;
  WideString expected;
};

void PrintTo(const UpperCase& row, std::ostream* os) { *os << row.name; }

class ToUpperWTest : public ::testing::TestWithParam<UpperCase> {};

TEST_P(ToUpperWTest, MapsToUpperCase) {
  EXPECT_EQ(CStrOperation::toUpperW(GetParam().text), GetParam().expected);
}

// U+10428 is the pair D801 DC28 and its upper case is D801 DC00, so the mapping has to work on
// code points and not on single units. The explicit length 3 keeps the text after the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUpperWTest,
    ::testing::Values(UpperCase{"Empty", WIDE_TEXT(""), WIDE_TEXT("")},
                      UpperCase{"AsciiHex", WIDE_TEXT("0a1b:c2-ff"), WIDE_TEXT("0A1B:C2-FF")},
                      UpperCase{"AlreadyUpper", WIDE_TEXT("ABC123"), WIDE_TEXT("ABC123")},
                      UpperCase{"Latin", WIDE_TEXT("\u00e9t\u00e9"), WIDE_TEXT("\u00c9T\u00c9")},
                      UpperCase{"GreekAndCyrillic", WIDE_TEXT("\u03c9\u0436"),
                                WIDE_TEXT("\u03a9\u0416")},
                      UpperCase{"Supplementary", WIDE_TEXT("\U00010428"), WIDE_TEXT("\U00010400")},
                      UpperCase{"EmbeddedNul", WideString(WIDE_TEXT("a\0b"), 3),
                                WideString(WIDE_TEXT("A\0B"), 3)}),
    [](const auto& info) { return info.param.name; });

struct Base64Case {
  std::string name;
  std::string bytes;
  std::string encoded;
};

void PrintTo(const Base64Case& row, std::ostream* os) { *os << row.name; }

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesWithStandardAlphabetAndPadding) {
  EXPECT_EQ(CStrOperation::ToBase64String(GetParam().bytes), GetParam().encoded);
}

// One byte left over gives two letters and "==", two give three letters and "=". For "+/8=" the
// bits of FB FF split into 111110, 111111 and 1111 padded to 111100, that is 62, 63 and 60, which
// covers the last two letters of the alphabet.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Test,
                         ::testing::Values(
                             // RFC 4648, section 10.
                             Base64Case{"Rfc4648Empty", "", ""},
                             Base64Case{"Rfc4648f", "f", "Zg=="},
                             Base64Case{"Rfc4648fo", "fo", "Zm8="},
                             Base64Case{"Rfc4648foo", "foo", "Zm9v"},
                             Base64Case{"Rfc4648foob", "foob", "Zm9vYg=="},
                             Base64Case{"Rfc4648fooba", "fooba", "Zm9vYmE="},
                             Base64Case{"Rfc4648foobar", "foobar", "Zm9vYmFy"},
                             Base64Case{"MacText", "AABBCCDDEEFF", "QUFCQkNDRERFRUZG"},
                             Base64Case{"HighBytes", "\xAA\xBB\xCC\xDD\xEE\xFF", "qrvM3e7/"},
                             Base64Case{"LastTwoLetters", "\xFB\xFF", "+/8="},
                             Base64Case{"NulBytes", "\0\0\0\0"s, "AAAAAA=="}),
                         [](const auto& info) { return info.param.name; });

TEST(Int2stringTest, WritesDecimal) {
  // INT_MIN has no positive counterpart in int, so code that negates first and then writes digits
  // would overflow on that row.
  const std::pair<int, std::string> cases[] = {{0, "0"},
                                               {7, "7"},
                                               {-1, "-1"},
                                               {-42, "-42"},
                                               {1000000, "1000000"},
                                               {INT_MAX, "2147483647"},
                                               {INT_MIN, "-2147483648"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(CStrOperation::Int2string(value), text) << value;
  }
}

}  // namespace
