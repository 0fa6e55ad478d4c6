/*
 * Prints a table in two passes: the first finds each column's widest cell, the second pads the
 * cells to it.
 */
#include "report/text_table.h"

#include <algorithm>

#include "report/display_width.h"

namespace numora_sim {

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
      // The subtraction cannot wrap, as measure() saw the same cell: width 6 and a cell of 4 give
      // 4 spaces. The last column gets no padding.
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
