// printf-style formatting without a length limit, owned buffers, and the language tag.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "numora/host/utilities.h"

namespace {

using namespace std::string_literals;

TEST(FormatTest, FollowsPrintfRules) {
  EXPECT_EQ(
      BaseOperation::Format("functionlog:EventID=%s;Data=%s;EventCode=%s", "1001", "(null)", "7"),
      "functionlog:EventID=1001;Data=(null);EventCode=7");
  // 4000000000 is above the largest 32-bit signed value, so %u must not be treated as %d.
  EXPECT_EQ(BaseOperation::Format("%i|%d|%u", -5, 0, 4000000000u), "-5|0|4000000000");
  // Width 5 counts the point and the decimal: 3.1 is padded to 003.1.
  EXPECT_EQ(BaseOperation::Format("%05.1f|%x|%X|%o", 3.14159, 255, 255, 8), "003.1|ff|FF|10");
  // The minus pads on the right, and the precision cuts the text to two characters.
  EXPECT_EQ(BaseOperation::Format("[%-4s][%4s][%.2s]", "ab", "ab", "abcdef"), "[ab  ][  ab][ab]");
  // The value needs more than 32 bits, so %lld must read a full long long.
  EXPECT_EQ(BaseOperation::Format("%c%c %lld %%", 'o', 'k', -9000000000LL), "ok -9000000000 %");
  EXPECT_EQ(BaseOperation::Format("%s", ""), "");
  EXPECT_EQ(BaseOperation::Format("no arguments"), "no arguments");
}

TEST(FormatTest, ResultHasNoLengthLimit) {
  // The result is 100002 characters long, which a fixed-size buffer would cut.
  const std::string big(100000, 'x');
  EXPECT_EQ(BaseOperation::Format("<%s>", big.c_str()), "<" + big + ">");

  // The '*' takes the width from the argument 70000, so the length comes from padding and not from
  // a long input.
  const std::string padded = BaseOperation::Format("%0*d", 70000, 1);
  EXPECT_EQ(padded, std::string(69999, '0') + "1");
}

struct BufferCase {
  std::string name;
  std::string text;
};

// GoogleTest finds this by argument type and prints the short name in place of the raw contents,
// which may hold NULs or 5000 characters.
void PrintTo(const BufferCase& row, std::ostream* os) { *os << row.name; }

class AllocateBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(AllocateBufferTest, MakesAnIndependentNulTerminatedCopy) {
  std::string source = GetParam().text;
  // unique_ptr<char[]> releases with delete[], so the buffer has to come from new[].
  const std::unique_ptr<char[]> buffer(BaseOperation::AllocateBuffer(source));

  ASSERT_NE(buffer, nullptr);
  // As void pointers, a failure prints addresses rather than text.
  EXPECT_NE(static_cast<const void*>(buffer.get()), static_cast<const void*>(source.data()));
  // The explicit size makes the comparison go past embedded NULs: "a\0b\0" is compared over its
  // four characters, and the terminator is checked separately at index 4.
  EXPECT_EQ(std::string(buffer.get(), source.size()), source);
  EXPECT_EQ(buffer[source.size()], '\0');

  const std::string before = source;
  // Overwriting the source with the same number of characters would show in the buffer if the two
  // shared storage.
  source.assign(source.size(), '#');
  EXPECT_EQ(std::string(buffer.get(), before.size()), before) << "the copy is its own";
}

INSTANTIATE_TEST_SUITE_P(Texts, AllocateBufferTest,
                         ::testing::Values(BufferCase{"Empty", ""},
                                           BufferCase{"Imei", "861234567890123"},
                                           BufferCase{"Utf8", "Kan\xC3\xA4l \xE4\xB8\xAD"},
                                           BufferCase{"EmbeddedNul", "a\0b\0"s},
                                           BufferCase{"Long", std::string(5000, 'q')}),
                         [](const auto& info) { return info.param.name; });

TEST(SysLanguageTest, IsALanguageTag) {
  const WideString tag = BaseOperation::GetSysLanguage();
  ASSERT_FALSE(tag.empty());
  for (const WideChar c : tag) {
    // Letters, digits and hyphens are accepted, as in "en-US"; an underscore or a dot, as in
    // "en_US.UTF-8", fails.
    const bool letter = (c >= WIDE_TEXT('a') && c <= WIDE_TEXT('z')) ||
                        (c >= WIDE_TEXT('A') && c <= WIDE_TEXT('Z'));
    EXPECT_TRUE(letter || (c >= WIDE_TEXT('0') && c <= WIDE_TEXT('9')) || c == WIDE_TEXT('-'))
        << "unexpected character " << static_cast<int>(c);
  }
}

}  // namespace
