// The simulator's column table against ICU's properties, for every code point: marks and
// format characters take no column, East Asian wide and fullwidth ones two, the rest one.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "report/display_width.h"

namespace {

std::size_t IcuWidth(UChar32 c) {
  const auto category = u_charType(c);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) {
    return 0;
  }
  const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

TEST(DisplayWidth, TheTableAgreesWithIcuOnEveryCodePoint) {
  std::size_t differences = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (numora_sim::CodePointWidth(static_cast<char32_t>(c)) != IcuWidth(c) &&
        ++differences <= 10) {
      ADD_FAILURE() << "U+" << std::hex << std::uppercase << c << ": table "
                    << numora_sim::CodePointWidth(static_cast<char32_t>(c)) << ", ICU "
                    << IcuWidth(c);
    }
  }
  EXPECT_EQ(differences, 0u) << "code points where the table and ICU " << U_ICU_VERSION_SHORT
                             << " differ";
}

}  // namespace
