// Column-aligned plain-text tables for the terminal.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "report/display_width.h"

namespace numora_sim {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // Each line starts with `indent`; columns are as wide as their widest cell.
  void Print(std::ostream& out, const std::string& indent = "  ") const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace numora_sim
