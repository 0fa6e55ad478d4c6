/*
 * Reads the store's SQLite database over a connection of its own and compares rows with expected
 * values. Readback keeps one prepared statement for each SQL text and finalizes them when it is
 * destroyed; Query runs one and returns its rows as StoredValues. RowCheck gathers expectations
 * column by column and touches the database only in Done, which fetches the row with a single
 * SELECT. Failures are reported through FUZZ_CHECK with the table, row and column concerned.
 */
#include "statistics_library/readback.h"

#include "support/check.h"

namespace store_fuzz {
namespace {

// Indexed by the Table value, so the order here must match the enumeration; Counts fills its
// result in this order too.
constexpr const char* kTableNames[kTables] = {
    "sessions", "device_reports", "device_records", "events", "data_files", "uploads", "batches"};

StoredValue ColumnValue(sqlite3_stmt* s, int column) {
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
      return StoredValue::Null();
    case SQLITE_INTEGER:
      return StoredValue::Integer(sqlite3_column_int64(s, column));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // The class is taken before the bytes are fetched, because SQLite leaves it undefined after
      // a type conversion.
      const bool text = sqlite3_column_type(s, column) == SQLITE_TEXT;
      // The blob accessor leaves a TEXT value's bytes as they are stored.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
      const int size = sqlite3_column_bytes(s, column);
      // SQLite returns a null pointer for a zero-length BLOB, and a std::string must not be built
      // from one.
      std::string content = bytes != nullptr && size > 0 ? std::string(bytes, size) : std::string();
      return {text ? StoredValue::Class::kText : StoredValue::Class::kBlob, 0, std::move(content)};
    }
    default:
      numora_fuzz::Fail(__FILE__, __LINE__, "column class",
                        "a REAL value where the store keeps none");
  }
}

}  // namespace

const char* TableName(Table table) { return kTableNames[static_cast<std::size_t>(table)]; }

Readback::Readback(const std::filesystem::path& path) {
  // Without the create flag a missing file is an error here, rather than a new, empty database.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  FUZZ_CHECK(rc == SQLITE_OK, "cannot open " + path.string() + " for reading back");
  // Waits up to ten seconds for a lock another connection holds before a statement fails as busy.
  sqlite3_busy_timeout(db_, 10'000);
}

Readback::~Readback() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

sqlite3_stmt* Readback::Statement(const std::string& sql) {
  // A reference into the map: the first use inserts a null entry and the prepare call fills it in
  // place, so the same SQL is not compiled again.
  auto& statement = statements_[sql];
  if (statement == nullptr) {
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    FUZZ_CHECK(rc == SQLITE_OK, sql + ": " + sqlite3_errmsg(db_));
  }
  return statement;
}

std::vector<Row> Readback::Query(const std::string& sql,
                                 std::initializer_list<std::int64_t> params) {
  sqlite3_stmt* s = Statement(sql);
  int index = 1;
  for (const std::int64_t param : params) sqlite3_bind_int64(s, index++, param);
  std::vector<Row> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(s); ++c) row.push_back(ColumnValue(s, c));
  }
  // The message is copied before the reset, as later calls on the connection may replace it. Reset
  // and clearing come before the check, so the cached statement holds no read lock and carries no
  // old parameters into its next run.
  const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  FUZZ_CHECK(rc == SQLITE_DONE, sql + ": " + error);
  return rows;
}

TableCounts Readback::Counts() {
  static const std::string sql = [] {
    std::string select = "SELECT ";
    for (const char* table : kTableNames) {
      // 7 is the length of "SELECT ", so the first table gets no comma.
      if (select.size() > 7) select += ", ";
      select += std::string("(SELECT count(*) FROM ") + table +
                "), (SELECT coalesce(max(id), 0) FROM " + table + ")";
    }
    return select;
  }();
  const std::vector<Row> rows = Query(sql);
  TableCounts counts;
  for (std::size_t t = 0; t < kTables; ++t) {
    // Each table has two columns, the count and then the highest id: table 3 reads columns 6 and
    // 7. An empty table gives 0 for both, thanks to coalesce.
    counts.tables[t] = {rows.at(0).at(2 * t).number, rows.at(0).at(2 * t + 1).number};
  }
  return counts;
}

// One transaction, so other connections never see the store half emptied. IMMEDIATE takes the
// write lock at the start, not at the first DELETE.
void Readback::DeleteAllRows() {
  // Rows that refer to others go first.
  constexpr char kDelete[] =
      "BEGIN IMMEDIATE; DELETE FROM device_reports; DELETE FROM events; DELETE FROM data_files; "
      "DELETE FROM uploads; DELETE FROM batches; DELETE FROM device_records; "
      "DELETE FROM sessions; COMMIT";
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, kDelete, nullptr, nullptr, &error);
  // Copied before it is freed; SQLite allocates the text and leaves it null on success.
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  FUZZ_CHECK(rc == SQLITE_OK, "cannot empty the store: " + message);
}

RowCheck::RowCheck(Readback& db, Table table, std::int64_t id, std::string what)
    : db_(db), table_(table), id_(id), what_(std::move(what)) {}

RowCheck& RowCheck::Is(const char* column, StoredValue expected) {
  columns_.push_back({column, std::move(expected)});
  return *this;
}

// Asks for an integer between `before` and `after`, both included. `value` is written only in
// Done, so the caller's variable must live until then. Passing `before` greater than `after` drops
// the range and checks just the class.
RowCheck& RowCheck::Time(const char* column, std::int64_t before, std::int64_t after,
                         std::int64_t& value) {
  columns_.push_back({column, std::nullopt, before, after, &value});
  return *this;
}

// Expects nothing but an integer or NULL, and hands the result back in Done, with NULL as nullopt.
RowCheck& RowCheck::Read(const char* column, std::optional<std::int64_t>& value) {
  columns_.push_back({column, std::nullopt});
  columns_.back().read = &value;
  return *this;
}

void RowCheck::Done() {
  // Needs at least one column, since a SELECT with an empty list does not parse. Names go into the
  // SQL as they are; only the id is bound.
  std::string sql = "SELECT ";
  for (const Column& column : columns_) {
    sql += std::string(&column == &columns_.front() ? "" : ", ") + column.name;
  }
  sql += std::string(" FROM ") + TableName(table_) + " WHERE id = ?1";
  const std::vector<Row> rows = db_.Query(sql, {id_});
  const std::string where = what_ + ": " + TableName(table_) + " row " + std::to_string(id_);
  FUZZ_CHECK(rows.size() == 1, where + " is not in the store");
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // The SELECT lists columns in the order they were added, so index i means the same in both.
    // Whichever of `expected`, `time` and `read` is set tells the kind of check.
    const Column& column = columns_[i];
    const StoredValue& got = rows[0][i];
    if (column.expected) {
      FUZZ_CHECK(got == *column.expected, where + ", " + column.name +
                                              "\n  got:      " + Describe(got) +
                                              "\n  expected: " + Describe(*column.expected));
    } else if (column.time != nullptr) {
      FUZZ_CHECK(got.type == StoredValue::Class::kInteger,
                 where + ", " + column.name + " is not a time: " + Describe(got));
      *column.time = got.number;
      if (column.before <= column.after) {
        FUZZ_CHECK(got.number >= column.before && got.number <= column.after,
                   where + ", " + column.name + " " + std::to_string(got.number) +
                       " is not within the call [" + std::to_string(column.before) + ", " +
                       std::to_string(column.after) + "]");
      }
    } else if (column.read != nullptr) {
      FUZZ_CHECK(got.type == StoredValue::Class::kInteger || got.type == StoredValue::Class::kNull,
                 where + ", " + column.name + " is not a number: " + Describe(got));
      *column.read = got.type == StoredValue::Class::kNull
                         ? std::nullopt
                         : std::optional<std::int64_t>(got.number);
    }
  }
}

}  // namespace store_fuzz
