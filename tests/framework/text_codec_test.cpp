// The codec's two ways with ill-formed input are one decoder: refusing fails on exactly the
// texts that replacing changes, and both agree on every well-formed text. Built for the
// platform's wide unit (wchar_t on Windows, char16_t elsewhere).
#include <gtest/gtest.h>

#include <string>

#include "numora/host/wide_text.h"
#include "text_codec/utf.h"

namespace {

using text_codec::IllFormed;
using namespace std::string_literals;

struct Utf8Case {
  const char* name;
  std::string bytes;
};

void PrintTo(const Utf8Case& value, std::ostream* out) { *out << value.name; }

class Utf8BothWays : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8BothWays, RefusesExactlyWhatReplacingChanges) {
  const std::string& bytes = GetParam().bytes;
  WideString replaced;
  ASSERT_TRUE(text_codec::Utf8ToUtf16(bytes, replaced, IllFormed::kReplace));
  std::string back;
  ASSERT_TRUE(text_codec::Utf16ToUtf8(std::basic_string_view<WideChar>(replaced), back,
                                      IllFormed::kRefuse));
  const bool wellFormed = back == bytes;

  WideString strict;
  EXPECT_EQ(text_codec::Utf8ToUtf16(bytes, strict, IllFormed::kRefuse), wellFormed);
  EXPECT_EQ(text_codec::IsWellFormedUtf8(bytes), wellFormed);
  if (wellFormed) {
    EXPECT_TRUE(strict == replaced);
  }
}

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
  const WideString texts[] = {WIDE_TEXT("plain"), WIDE_TEXT("\U0001F600 pair"),
                              WideString{WIDE_TEXT('a'), WideChar{0xD83D}},
                              WideString{WideChar{0xDE00}, WIDE_TEXT('b')},
                              WideString{WideChar{0xDE00}, WideChar{0xD83D}}};
  for (const WideString& text : texts) {
    std::string replaced, strict;
    ASSERT_TRUE(text_codec::Utf16ToUtf8(std::basic_string_view<WideChar>(text), replaced,
                                        IllFormed::kReplace));
    WideString back;
    ASSERT_TRUE(text_codec::Utf8ToUtf16(replaced, back, IllFormed::kRefuse));
    const bool wellFormed = back == text;
    EXPECT_EQ(
        text_codec::Utf16ToUtf8(std::basic_string_view<WideChar>(text), strict, IllFormed::kRefuse),
        wellFormed);
    if (wellFormed) {
      EXPECT_EQ(strict, replaced);
    }
  }
}

}  // namespace
