// Table columns line up by terminal columns, not by bytes or code points.
#include "report/text_table.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace numora_sim;

namespace {

TEST(TextTable, DisplayWidthCountsTerminalColumns) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"R58M40ABCDE", 11},
      {"\xe6\x89\x8b\xe6\x9c\xba", 4},  // two CJK ideographs, wide
      {"\xef\xbc\xa1", 2},              // U+FF21 fullwidth A
      {"\xef\xbd\xb1", 1},              // U+FF71 halfwidth katakana
      {"e\xcc\x81", 1},                 // e and a combining acute accent
      {"\xf0\x9f\x93\xb1", 2},          // U+1F4F1 mobile phone, wide
      {"a\xe2\x80\x8b"
       "b",
       2},              // a zero-width space between two letters
      {"\xff\xfe", 2},  // bytes that are not UTF-8: one column each
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(TextTable, ColumnsLineUpAroundWideCharacters) {
  TextTable table({"model", "reports"});
  table.Add({"\xe5\x8d\x8e\xe4\xb8\xba P40", "1"});  // two wide characters, then " P40"
  table.Add({"SM-S911B", "2"});
  std::ostringstream out;
  table.Print(out);

  std::istringstream lines(out.str());
  std::vector<std::size_t> secondColumn;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t last = line.find_last_of(' ');
    ASSERT_NE(last, std::string::npos) << line;
    secondColumn.push_back(DisplayWidth(line.substr(0, last + 1)));
  }
  ASSERT_EQ(secondColumn.size(), 4u);  // header, rule, two rows
  for (const std::size_t column : secondColumn)
    EXPECT_EQ(column, secondColumn.front()) << out.str();
}

}  // namespace
