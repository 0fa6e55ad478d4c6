// A store's database read through a SQLite connection of the harness's own, with plain SQL:
// what a reader sees once each call has returned, apart from anything the library keeps in
// memory. Every query finishes before it returns, so no read transaction stays open between
// calls. A query that fails is a harness failure (FUZZ_CHECK).
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "statistics_library/expected.h"

namespace store_fuzz {

enum class Table {
  kSessions,
  kDeviceReports,
  kDeviceRecords,
  kEvents,
  kDataFiles,
  kUploads,
  kBatches
};
inline constexpr std::size_t kTables = 7;
const char* TableName(Table table);

// How many rows each table holds and its highest id: a new row shows as one more row and a
// higher id, and no other table changes.
struct TableCounts {
  struct Count {
    std::int64_t rows = 0, maxId = 0;
    friend bool operator==(const Count&, const Count&) = default;
  };
  std::array<Count, kTables> tables;

  Count& operator[](Table t) { return tables[static_cast<std::size_t>(t)]; }
  const Count& operator[](Table t) const { return tables[static_cast<std::size_t>(t)]; }
};

using Row = std::vector<StoredValue>;

class Readback {
 public:
  // Opens the database at `path` for reading and for the harness's resets.
  explicit Readback(const std::filesystem::path& path);
  ~Readback();
  Readback(const Readback&) = delete;
  Readback& operator=(const Readback&) = delete;

  // Every row `sql` selects, each value with its class; integer parameters ?1, ?2, ...
  std::vector<Row> Query(const std::string& sql, std::initializer_list<std::int64_t> params = {});
  TableCounts Counts();
  // Deletes every row, so that each input starts from an empty store. The library keeps
  // nothing of its rows in memory, only its sessions' handles, and each input opens sessions
  // of its own.
  void DeleteAllRows();

 private:
  sqlite3_stmt* Statement(const std::string& sql);

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// One row checked column by column against what the call passed: the columns are read with
// one query when Done() is called, and every difference is a failure naming the column.
class RowCheck {
 public:
  RowCheck(Readback& db, Table table, std::int64_t id, std::string what);
  RowCheck& Is(const char* column, StoredValue expected);
  // A time in ms that must lie between the two clock readings around the call (unless the
  // clock went back meanwhile); stored in `value`.
  RowCheck& Time(const char* column, std::int64_t before, std::int64_t after, std::int64_t& value);
  // Read only: stored in `value` (nullopt for NULL).
  RowCheck& Read(const char* column, std::optional<std::int64_t>& value);
  void Done();

 private:
  struct Column {
    const char* name;
    std::optional<StoredValue> expected;
    std::int64_t before = 0, after = -1;
    std::int64_t* time = nullptr;
    std::optional<std::int64_t>* read = nullptr;
  };
  Readback& db_;
  Table table_;
  std::int64_t id_;
  std::string what_;
  std::vector<Column> columns_;
};

}  // namespace store_fuzz
