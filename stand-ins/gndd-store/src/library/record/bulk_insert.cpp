/*
 * Builds multi-row INSERT statements on demand and keeps each for later calls.
 */
#include "bulk_insert.h"

#include <bit>

#include "../../common/row_columns.h"

namespace gndd_store {

sqlite::Statement* BulkInsert::For(const sqlite::Database& db, std::size_t rows, ErrorText& error) {
  // The trailing zero bits give the exponent: 8 rows use slot 3, 64 use slot 6. A count such as 6
  // would land in the slot for 2.
  const auto index = static_cast<std::size_t>(std::countr_zero(rows));
  sqlite::Statement& statement = statements_[index];
  if (statement.prepared()) return &statement;
  const std::string row = columns::Placeholders(columns_);
  std::string sql = head_ + " VALUES " + row;
  for (std::size_t i = 1; i < rows; ++i) sql += ", " + row;
  if (statement.Prepare(db, sql) != SQLITE_OK) {
    error.Set({"cannot prepare the store's statements: ", db.ErrorText()});
    return nullptr;
  }
  return &statement;
}

}  // namespace gndd_store
