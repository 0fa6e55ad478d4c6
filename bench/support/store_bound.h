// What SQLite itself allows the store: plain SQLite on one thread, with the store's own
// schema, pragmas and multi-row statements (the library's code for each), inserting event
// rows `k` to a transaction, with nobody to wait for. The store's group commit is measured
// against it at the group size the store reached.
#pragma once

#include <memory>
#include <string>

namespace bench {

class StoreBound {
 public:
  // A new database of the store's schema at `path` (which must not exist).
  explicit StoreBound(const std::string& path);
  StoreBound(const StoreBound&) = delete;
  StoreBound& operator=(const StoreBound&) = delete;
  ~StoreBound();

  bool ok() const;
  // Rows/s for `rows` event rows, `perTransaction` to a transaction on average (a mean of
  // 3.6 makes transactions of 3 and 4 rows in that proportion), in the store's chunks of
  // multi-row INSERTs; 0 (autocommit) inserts each row alone with no transaction, as a lone
  // caller of the store does. 0 on failure.
  double Rate(int rows, double perTransaction);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench
