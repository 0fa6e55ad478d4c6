// The codec's two ways with ill-formed input are one decoder: the strict form refuses
// exactly the texts that the replacing form changes, and both agree on every well-formed
// text. Built for the platform's wide unit (wchar_t on Windows, char16_t elsewhere).
#include <gtest/gtest.h>

#include <string>

#include "numora/host/wide_text.h"
#include "text_codec/utf.h"

namespace {

using namespace std::string_literals;
using WideView = std::basic_string_view<WideChar>;

// Decides what is well formed by a round trip: a text goes through the replacing conversion and
// back through a strict one, and only an unchanged result counts as well formed. The strict
// conversion of the original text must then succeed or refuse in line with that verdict, for UTF-8
// together with IsWellFormedUtf8, and yield the same text as the replacing one. So the tables hold
// inputs only, with no expected results.
struct Utf8Case {
  const char* name;
  std::string bytes;
};

void PrintTo(const Utf8Case& value, std::ostream* out) { *out << value.name; }

class Utf8BothWays : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8BothWays, RefusesExactlyWhatReplacingChanges) {
  const std::string& bytes = GetParam().bytes;
  const WideString replaced = text_codec::Utf8ToUtf16<WideChar>(bytes);
  const auto back = text_codec::Utf16ToUtf8Strict(WideView(replaced));
  ASSERT_TRUE(back.has_value()) << "replacing leaves no lone surrogate";
  // Bad bytes come back as EF BF BD, the encoding of U+FFFD, so the text differs: C0 AF does not
  // return as C0 AF.
  const bool wellFormed = *back == bytes;

  const auto strict = text_codec::Utf8ToUtf16Strict<WideChar>(bytes);
  EXPECT_EQ(strict.has_value(), wellFormed);
  EXPECT_EQ(text_codec::IsWellFormedUtf8(bytes), wellFormed);
  if (strict) {
    EXPECT_TRUE(*strict == replaced);
  }
}

// EF BF BD in the input is a valid character and must be accepted, so a strict decoder may not
// detect errors by looking for U+FFFD in its output.
INSTANTIATE_TEST_SUITE_P(
    Codec, Utf8BothWays,
    ::testing::Values(Utf8Case{"Empty", ""}, Utf8Case{"AsciiWithNul", "a\0b"s},
                      Utf8Case{"AllLengths", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
                      Utf8Case{"TheReplacementCharacterItself", "\xef\xbf\xbd"},
                      Utf8Case{"Overlong", "\xc0\xaf"}, Utf8Case{"Surrogate", "\xed\xa0\x80"},
                      Utf8Case{"AboveTheLastScalar", "\xf4\x90\x80\x80"},
                      Utf8Case{"CutShort", "ok\xf0\x9f\x98"}, Utf8Case{"StrayContinuation", "\x80"},
                      Utf8Case{"InvalidLead", "x\xffy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16BothWays, RefusesLoneSurrogatesThatReplacingTurnsIntoFffd) {
  // The last text holds both halves of a pair in the wrong order, so they do not combine and count
  // as two lone surrogates.
  const WideString texts[] = {WIDE_TEXT(""),
                              WIDE_TEXT("plain"),
                              WIDE_TEXT("\U0001F600 pair"),
                              WideString{WIDE_TEXT('a'), WideChar{0xD83D}},
                              WideString{WideChar{0xDE00}, WIDE_TEXT('b')},
                              WideString{WideChar{0xDE00}, WideChar{0xD83D}}};
  for (const WideString& text : texts) {
    const std::string replaced = text_codec::Utf16ToUtf8(WideView(text));
    const auto back = text_codec::Utf8ToUtf16Strict<WideChar>(replaced);
    ASSERT_TRUE(back.has_value()) << "replacing writes well-formed UTF-8";
    const bool wellFormed = *back == text;
    const auto strict = text_codec::Utf16ToUtf8Strict(WideView(text));
    EXPECT_EQ(strict.has_value(), wellFormed);
    if (strict) {
      EXPECT_EQ(*strict, replaced);
    }
  }
}

}  // namespace
