/*
 * Lays out rows as left-aligned columns measured in terminal cells, not bytes. Print first takes
 * each column's width from the headers and rows, then pads with the same DisplayWidth, so both
 * passes agree.
 */
#include "text_table.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace numora_sim {
namespace {

std::size_t CodePointWidth(UChar32 c) {
  if (c < 0) return 1;  // not UTF-8: shown as one replacement, or escaped before
  const auto category = u_charType(c);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) {
    return 0;
  }
  const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

// Sums cells per code point: "a" followed by a fullwidth letter and a combining accent gives 1 + 2
// + 0 = 3.
std::size_t DisplayWidth(const std::string& utf8) {
  std::size_t width = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves i past at least one byte even on malformed input, where c turns negative, so the loop
    // ends.
    U8_NEXT(bytes, i, length, c);
    width += CodePointWidth(c);
  }
  return width;
}

void TextTable::Print(std::ostream& out, const std::string& indent) const {
  std::vector<std::size_t> widths(headers_.size(), 0);
  const auto measure = [&](const std::vector<std::string>& row) {
    // Cells beyond the last header are neither measured nor printed.
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  };
  measure(headers_);
  for (const auto& row : rows_) measure(row);

  const auto print = [&](const std::vector<std::string>& row) {
    std::string line = indent;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const std::string cell = i < row.size() ? row[i] : "";
      line += cell;
      // The width is the column's maximum, so this unsigned subtraction cannot wrap: width 5 and a
      // cell of 3 give 4 spaces.
      if (i + 1 < widths.size()) line += std::string(widths[i] - DisplayWidth(cell) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  print(headers_);
  std::vector<std::string> rule;
  for (const std::size_t width : widths) rule.push_back(std::string(width, '-'));
  print(rule);
  for (const auto& row : rows_) print(row);
}

}  // namespace numora_sim
