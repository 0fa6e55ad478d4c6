// UTF-16 <-> UTF-8: exact encodings, U+FFFD for what cannot be converted, and round trips
// over every Unicode scalar value.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "numora/host/utilities.h"

namespace {

using namespace std::string_literals;

struct ToUtf8Case {
  std::string name;
  WideString utf16;
  std::string utf8;
};

// Keeps failure messages to the case name; the texts themselves include NULs and lone surrogates.
void PrintTo(const ToUtf8Case& row, std::ostream* os) { *os << row.name; }

class UnicodeToUtf8Test : public ::testing::TestWithParam<ToUtf8Case> {};

TEST_P(UnicodeToUtf8Test, EncodesOrReplacesWithFffd) {
  EXPECT_EQ(CCodeOperation::UnicodeToUTF_8(GetParam().utf16), GetParam().utf8);
}

// The three UTF-8 bytes of U+FFFD, which stand in for one unpaired surrogate.
const std::string kFffd = "\xEF\xBF\xBD";

// The cases sit on the edges of the encoded lengths: U+07FF is the last two-byte value, U+0800 the
// first of three bytes and U+10000 the first of four. In HighHighLow the first high surrogate is
// replaced alone, and the second must still pair with the low one after it. EmbeddedNul passes its
// length, since a string built from the bare literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeToUtf8Test,
    ::testing::Values(
        ToUtf8Case{"Empty", WIDE_TEXT(""), ""},
        ToUtf8Case{"Ascii", WIDE_TEXT("Numora 1.0"), "Numora 1.0"},
        ToUtf8Case{"EmbeddedNul", WideString(WIDE_TEXT("a\0b"), 3), "a\0b"s},
        ToUtf8Case{"TwoByte", WIDE_TEXT("\u00e9\u07ff"), "\xC3\xA9\xDF\xBF"},
        ToUtf8Case{"ThreeByte", WIDE_TEXT("\u0800\u20ac\u4e2d\uffff"),
                   "\xE0\xA0\x80\xE2\x82\xAC\xE4\xB8\xAD\xEF\xBF\xBF"},
        ToUtf8Case{"SurrogatePair", WIDE_TEXT("\U0001F600"), "\xF0\x9F\x98\x80"},
        ToUtf8Case{"LowestAndHighestSupplementary", WIDE_TEXT("\U00010000\U0010FFFF"),
                   "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        ToUtf8Case{"LoneHighAtEnd", WideString{WIDE_TEXT('a'), WideChar{0xD83D}}, "a" + kFffd},
        ToUtf8Case{"LoneHighBeforeAscii", WideString{WideChar{0xD83D}, WIDE_TEXT('a')},
                   kFffd + "a"},
        ToUtf8Case{"LoneLow", WideString{WIDE_TEXT('a'), WideChar{0xDE00}, WIDE_TEXT('b')},
                   "a" + kFffd + "b"},
        ToUtf8Case{"ReversedPair", WideString{WideChar{0xDE00}, WideChar{0xD83D}}, kFffd + kFffd},
        ToUtf8Case{"HighHighLow", WideString{WideChar{0xD83D}, WideChar{0xD83D}, WideChar{0xDE00}},
                   kFffd + "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return info.param.name; });

// The mirror of ToUtf8Case: here utf8 is the input, which may be ill-formed, and utf16 the
// expected result.
struct FromUtf8Case {
  std::string name;
  std::string utf8;
  WideString utf16;
};

void PrintTo(const FromUtf8Case& row, std::ostream* os) { *os << row.name; }

class Utf8ToUnicodeTest : public ::testing::TestWithParam<FromUtf8Case> {};

// The number of replacements depends on how far a sequence was still valid. E2 82 before 'z' is
// the proper start of a three-byte character, so both bytes become one U+FFFD. In E0 80 AF the 80
// may not follow E0, so the three bytes are replaced one by one. The same holds for ED A0 80, an
// encoded surrogate, and for F4 90 80 80, a value above U+10FFFF.
TEST_P(Utf8ToUnicodeTest, DecodesOrReplacesEachIllFormedPartWithFffd) {
  EXPECT_EQ(CCodeOperation::UTF_8ToUnicode(GetParam().utf8), GetParam().utf16);
}

// Each maximal ill-formed part becomes one U+FFFD, and what follows it is decoded as usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUnicodeTest,
    ::testing::Values(
        FromUtf8Case{"Empty", "", WIDE_TEXT("")},
        FromUtf8Case{"Ascii", "Numora", WIDE_TEXT("Numora")},
        FromUtf8Case{"EmbeddedNul", "a\0b"s, WideString(WIDE_TEXT("a\0b"), 3)},
        FromUtf8Case{"AllLengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                     WIDE_TEXT("\u00e9\u20ac\U0001F600")},
        FromUtf8Case{"HighestScalar", "\xF4\x8F\xBF\xBF", WIDE_TEXT("\U0010FFFF")},
        FromUtf8Case{"OverlongTwoByteNul", "\xC0\x80x", WIDE_TEXT("\uFFFD\uFFFDx")},
        FromUtf8Case{"OverlongTwoByte", "\xC1\xBF", WIDE_TEXT("\uFFFD\uFFFD")},
        FromUtf8Case{"OverlongThreeByte", "\xE0\x80\xAF", WIDE_TEXT("\uFFFD\uFFFD\uFFFD")},
        FromUtf8Case{"OverlongFourByte", "\xF0\x80\x80\xAF", WIDE_TEXT("\uFFFD\uFFFD\uFFFD\uFFFD")},
        FromUtf8Case{"EncodedHighSurrogate", "\xED\xA0\x80", WIDE_TEXT("\uFFFD\uFFFD\uFFFD")},
        FromUtf8Case{"EncodedLowSurrogate", "a\xED\xBF\xBF", WIDE_TEXT("a\uFFFD\uFFFD\uFFFD")},
        FromUtf8Case{"EncodedSurrogatePair", "\xED\xA0\xBD\xED\xB8\x80",
                     WIDE_TEXT("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD")},
        FromUtf8Case{"LastBeforeSurrogates", "\xED\x9F\xBF", WIDE_TEXT("\uD7FF")},
        FromUtf8Case{"TruncatedTwoByteAtEnd", "a\xC3", WIDE_TEXT("a\uFFFD")},
        FromUtf8Case{"TruncatedThreeByteBeforeAscii", "\xE2\x82z", WIDE_TEXT("\uFFFDz")},
        FromUtf8Case{"TruncatedFourByteAtEnd", "\xF0\x9F\x98", WIDE_TEXT("\uFFFD")},
        FromUtf8Case{"TruncatedThenValid", "\xF0\x9F\xC3\xA9", WIDE_TEXT("\uFFFD\u00e9")},
        FromUtf8Case{"LoneContinuation", "\x80", WIDE_TEXT("\uFFFD")},
        FromUtf8Case{"ContinuationRun",
                     "a\x80\xBF"
                     "b",
                     WIDE_TEXT("a\uFFFD\uFFFDb")},
        FromUtf8Case{"AboveTheLastScalar", "\xF4\x90\x80\x80",
                     WIDE_TEXT("\uFFFD\uFFFD\uFFFD\uFFFD")},
        FromUtf8Case{"LeadF5", "\xF5\x80", WIDE_TEXT("\uFFFD\uFFFD")},
        FromUtf8Case{"LeadFF", "x\xFFy", WIDE_TEXT("x\uFFFDy")},
        FromUtf8Case{"LeadFE", "\xFE", WIDE_TEXT("\uFFFD")}),
    [](const auto& info) { return info.param.name; });

// Every scalar value, in one text, in both directions.
TEST(CodeOperationRoundTrip, EveryScalarValueSurvivesBothWays) {
  WideString utf16;
  std::size_t expectedUtf8Bytes = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and would come back as U+FFFD, breaking the round trip.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      utf16.push_back(static_cast<WideChar>(c));
    } else {
      // Taking off 0x10000 leaves 20 bits, ten for each half. U+1F600 leaves 0xF600: the upper
      // bits are 0x3D, giving D83D, and the lower are 0x200, giving DE00.
      utf16.push_back(static_cast<WideChar>(0xD800 + ((c - 0x10000) >> 10)));
      utf16.push_back(static_cast<WideChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    // Computed apart from the converter, so that a wrong length is caught even if both directions
    // share the same mistake. The sum is 128 * 1 + 1920 * 2 + 61440 * 3 + 1048576 * 4 = 4382592
    // bytes.
    expectedUtf8Bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }

  const std::string utf8 = CCodeOperation::UnicodeToUTF_8(utf16);

  EXPECT_EQ(utf8.size(), expectedUtf8Bytes);
  // EXPECT_TRUE on the comparison keeps a failure from printing texts of over a million
  // characters.
  EXPECT_TRUE(CCodeOperation::UTF_8ToUnicode(utf8) == utf16);
  EXPECT_TRUE(CCodeOperation::UnicodeToUTF_8(CCodeOperation::UTF_8ToUnicode(utf8)) == utf8);
}

TEST(CodeOperationRoundTrip, EveryLoneSurrogateBecomesOneFffd) {
  for (char32_t unit = 0xD800; unit <= 0xDFFF; ++unit) {
    // The brackets show that the neighbours survive: a high surrogate must not swallow the '>'
    // after it, nor a low one the '<' before it.
    const WideString lone{WIDE_TEXT('<'), static_cast<WideChar>(unit), WIDE_TEXT('>')};
    // An ASSERT stops at the first bad unit, which the message gives in hex, instead of reporting
    // up to 2048 failures.
    ASSERT_EQ(CCodeOperation::UnicodeToUTF_8(lone), "<" + kFffd + ">")
        << std::hex << static_cast<unsigned>(unit);
  }
}

}  // namespace
