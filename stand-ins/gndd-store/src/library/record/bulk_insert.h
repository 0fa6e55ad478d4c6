// One INSERT of many rows: "INSERT INTO t (a, b) VALUES (?, ?), (?, ?), ...", prepared once
// per connection for each power of two up to kMaxRows rows, so that a group of n rows costs
// about log2(n) statements instead of n.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "../../common/sqlite.h"
#include "../error_text.h"

namespace gndd_store {

class BulkInsert {
 public:
  static constexpr std::size_t kMaxRows = 64;

  // `head`: "INSERT INTO t (a, b)"; `columns`: how many values a row has.
  BulkInsert(std::string head, int columns) : head_(std::move(head)), columns_(columns) {}

  int columns() const { return columns_; }
  // The statement for `rows` rows (a power of two, at most kMaxRows), prepared on first
  // use; null with `error` when it cannot be prepared. Throws std::bad_alloc.
  sqlite::Statement* For(const sqlite::Database& db, std::size_t rows, ErrorText& error);

  // Splits `count` rows into the chunk sizes For() takes, largest first: calls
  // `run(offset, size)` until every row is done or a call returns false.
  template <class Run>
  static bool InChunks(std::size_t count, Run run) {
    std::size_t offset = 0;
    for (std::size_t size = kMaxRows; size > 0 && offset < count; size /= 2) {
      while (count - offset >= size) {
        if (!run(offset, size)) return false;
        offset += size;
      }
    }
    return true;
  }

 private:
  std::string head_;
  int columns_;
  std::array<sqlite::Statement, 7> statements_;  // 1, 2, 4, ... 64 rows
};

}  // namespace gndd_store
