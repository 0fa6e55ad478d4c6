/*
 * Answers questions about a store's database over a read-only connection. Open settles the path,
 * opens the database and checks its schema before it hands out a reader, so the other methods
 * start from a working connection. The table listings, totals and counts go through Impl::Query,
 * which turns each result row into a struct and records failure in the reader's shared lastError_.
 * The next such query clears that text, so it has to be looked at right after a call to tell an
 * empty result from a failed one.
 */
#include "gndd_store/store_reader.h"

#include <system_error>

#include "../common/read_only_open.h"
#include "../common/row_columns.h"
#include "../common/schema.h"
#include "../common/sqlite.h"
#include "../common/stored_text.h"
#include "../common/utf8_path.h"
#include "gndd_store/layout.h"

namespace gndd_store {
namespace {

std::optional<std::int64_t> OptionalInt(const sqlite::Statement& s, int column) {
  if (s.IsNull(column)) return std::nullopt;
  return s.ColumnInt(column);
}

// A query that waits for a writer's lock waits this long at most.
constexpr int kBusyMs = 10'000;

}  // namespace

struct StoreReader::Impl {
  sqlite::ReadOnlyDatabase database;
  // Bound to the member above, so database must stay declared first; a copied or moved Impl would
  // still refer to its source's connection.
  sqlite::Database& db = database.db();

  // Runs `sql` (parameters bound by `bind`) and converts each row with `read`.
  template <class Row, class Bind, class Read>
  std::vector<Row> Query(std::string& lastError, const std::string& sql, Bind bind, Read read) {
    // Cleared before anything can fail, so an empty text afterwards means that the query ran to
    // its end.
    lastError.clear();
    std::vector<Row> rows;
    sqlite::Statement statement;
    if (statement.Prepare(db, sql) != SQLITE_OK) {
      lastError = db.ErrorMessage();
      return rows;
    }
    bind(statement);
    int rc = SQLITE_ROW;
    while ((rc = statement.Step()) == SQLITE_ROW) rows.push_back(read(statement));
    // Rows read before a failed step are still returned, so a filled vector alone does not prove a
    // complete result.
    if (rc != SQLITE_DONE) lastError = db.ErrorMessage();
    return rows;
  }

  template <class Row, class Read>
  std::vector<Row> Query(std::string& lastError, const std::string& sql, Read read) {
    return Query<Row>(
        lastError, sql, [](sqlite::Statement&) {}, read);
  }

  template <class Row>
  std::vector<Row> All(std::string& lastError);
};

StoreReader::StoreReader(std::unique_ptr<Impl> impl, std::filesystem::path databasePath)
    : impl_(std::move(impl)), databasePath_(std::move(databasePath)) {}

// Defined here, where Impl is complete, because destroying the unique_ptr needs the whole type.
StoreReader::~StoreReader() = default;

bool StoreReader::Stale() const { return impl_->database.FileChanged(); }

// Takes a store's directory or the path of the database file itself. Each failure returns null
// with a reason that starts with the database's path.
std::unique_ptr<StoreReader> StoreReader::Open(const std::filesystem::path& path,
                                               std::string& reason) {
  std::error_code error;
  // With an error code these checks return false instead of throwing, so an unreadable path ends
  // up as "no store here".
  const std::filesystem::path database =
      std::filesystem::is_directory(path, error) ? DatabasePath(path) : path;
  if (!std::filesystem::is_regular_file(database, error)) {
    reason = Utf8Of(database) + ": no store here";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  if (!impl->database.Open(database, kBusyMs, reason)) {
    reason = Utf8Of(database) + ": " + reason;
    return nullptr;
  }
  if (!schema::Check(impl->db, reason)) {
    reason = Utf8Of(database) + ": " + reason;
    return nullptr;
  }
  return std::unique_ptr<StoreReader>(new StoreReader(std::move(impl), database));
}

// Every row of Row's table, by id.
template <class Row>
std::vector<Row> StoreReader::Impl::All(std::string& lastError) {
  // The sort relies on SelectFrom naming the row's table t.
  return Query<Row>(lastError, columns::SelectFrom<Row>() + " ORDER BY t.id",
                    [](const sqlite::Statement& s) { return columns::ReadRow<Row>(s); });
}

std::vector<SessionRow> StoreReader::Sessions() { return impl_->All<SessionRow>(lastError_); }

std::vector<DeviceReportRow> StoreReader::DeviceReports() {
  return impl_->All<DeviceReportRow>(lastError_);
}

std::vector<EventRow> StoreReader::Events() { return impl_->All<EventRow>(lastError_); }

std::vector<DataFileRow> StoreReader::DataFiles() { return impl_->All<DataFileRow>(lastError_); }

std::vector<UploadRow> StoreReader::Uploads() { return impl_->All<UploadRow>(lastError_); }

std::vector<BatchRow> StoreReader::Batches() { return impl_->All<BatchRow>(lastError_); }

// Groups by imei, not by record: if two records with the same imei have 3 and 2 events of one
// session and event id, they give one total of 5. The IS NOT NULL column tells an event without a
// record from one whose record has no imei. Totals without a session sort first, as SQLite puts
// nulls before numbers.
std::vector<EventTotal> StoreReader::EventTotals(std::optional<std::int64_t> sessionId) {
  return impl_->Query<EventTotal>(
      lastError_,
      "SELECT e.session_id, e.event_id, d.id IS NOT NULL, d.imei, count(*) FROM events e "
      "LEFT JOIN device_records d ON d.id = e.record_id "
      "WHERE ?1 IS NULL OR e.session_id = ?1 "
      "GROUP BY e.session_id, e.event_id, d.id IS NOT NULL, d.imei "
      "ORDER BY e.session_id, min(e.id)",
      [&](sqlite::Statement& s) {
        // Left unbound, ?1 is NULL and the WHERE clause lets every event through, including those
        // without a session.
        if (sessionId) s.BindInt(1, *sessionId);
      },
      [](const sqlite::Statement& s) {
        return EventTotal{OptionalInt(s, 0), ColumnNarrow(s, 1), s.ColumnInt(2) != 0,
                          ColumnNarrow(s, 3), s.ColumnInt(4)};
      });
}

// Counts only events with ids above afterId, so a caller can continue from the largest id it has
// seen. That is the maximum over all returned totals, not the last one's: with ids 1 and 3 in one
// group and 2 in another, the order by first id puts the group ending at 2 last.
std::vector<EventCodeTotal> StoreReader::EventCodeTotals(std::int64_t afterId) {
  return impl_->Query<EventCodeTotal>(
      lastError_,
      "SELECT e.session_id, e.event_id, e.event_code, d.id IS NOT NULL, d.imei, count(*), "
      "max(e.id) FROM events e LEFT JOIN device_records d ON d.id = e.record_id "
      "WHERE e.id > ?1 "
      "GROUP BY e.session_id, e.event_id, e.event_code, d.id IS NOT NULL, d.imei "
      "ORDER BY min(e.id)",
      [&](sqlite::Statement& s) { s.BindInt(1, afterId); },
      [](const sqlite::Statement& s) {
        return EventCodeTotal{OptionalInt(s, 0),   ColumnNarrow(s, 1), ColumnNarrow(s, 2),
                              s.ColumnInt(3) != 0, ColumnNarrow(s, 4), s.ColumnInt(5),
                              s.ColumnInt(6)};
      });
}

// The left join keeps reports without a device record; they show platform code 0, as do records
// that have none.
std::vector<DeviceReportTotal> StoreReader::DeviceReportTotals() {
  return impl_->Query<DeviceReportTotal>(
      lastError_,
      "SELECT d.id IS NOT NULL, d.imei, coalesce(d.platform_code, 0), d.detail2, count(*) "
      "FROM device_reports r LEFT JOIN device_records d ON d.id = r.record_id "
      "GROUP BY d.id IS NOT NULL, d.imei, d.platform_code, d.detail2 ORDER BY min(r.id)",
      [](const sqlite::Statement& s) {
        return DeviceReportTotal{s.ColumnInt(0) != 0, ColumnNarrow(s, 1),
                                 static_cast<std::int32_t>(s.ColumnInt(2)), ColumnNarrow(s, 3),
                                 s.ColumnInt(4)};
      });
}

// A single statement reads all the counts, so they describe one state of the database even while a
// writer is busy. The last two sums do not overlap: a row without a session counts in the first of
// them, and one with a session but no batch in the second, which leaves uploads out.
RowCounts StoreReader::Counts() {
  const auto rows = impl_->Query<RowCounts>(
      lastError_,
      "SELECT (SELECT count(*) FROM sessions), (SELECT count(*) FROM device_reports), "
      "(SELECT count(*) FROM events), (SELECT count(*) FROM data_files), "
      "(SELECT count(*) FROM uploads), (SELECT count(*) FROM batches), "
      "(SELECT count(*) FROM device_reports WHERE session_id IS NULL) + "
      "(SELECT count(*) FROM events WHERE session_id IS NULL) + "
      "(SELECT count(*) FROM data_files WHERE session_id IS NULL) + "
      "(SELECT count(*) FROM uploads WHERE session_id IS NULL), "
      "(SELECT count(*) FROM device_reports WHERE batch_id IS NULL AND session_id IS NOT NULL) + "
      "(SELECT count(*) FROM events WHERE batch_id IS NULL AND session_id IS NOT NULL) + "
      "(SELECT count(*) FROM data_files WHERE batch_id IS NULL AND session_id IS NOT NULL)",
      [](const sqlite::Statement& s) {
        // Filled by position, so the order of the selected columns must match that of RowCounts'
        // fields.
        return RowCounts{s.ColumnInt(0), s.ColumnInt(1), s.ColumnInt(2), s.ColumnInt(3),
                         s.ColumnInt(4), s.ColumnInt(5), s.ColumnInt(6), s.ColumnInt(7)};
      });
  return rows.empty() ? RowCounts{} : rows.front();
}

BudgetDropCounts StoreReader::BudgetDrops() {
  std::int64_t version = 0;
  // The table is queried only from schema version 3 on; an older database, or one whose version
  // cannot be read, reports the default counts.
  if (!sqlite::QueryInt(impl_->db, "PRAGMA user_version", version) || version < 3) return {};
  const auto rows = impl_->Query<BudgetDropCounts>(
      lastError_, "SELECT posted_rows, unposted_rows, batch_files, episodes FROM budget_drops",
      [](const sqlite::Statement& s) {
        return BudgetDropCounts{s.ColumnInt(0), s.ColumnInt(1), s.ColumnInt(2), s.ColumnInt(3)};
      });
  return rows.empty() ? BudgetDropCounts{} : rows.front();
}

std::int64_t StoreReader::EventCountOfSession(std::int64_t sessionId) {
  const auto rows = impl_->Query<std::int64_t>(
      lastError_, "SELECT count(*) FROM events WHERE session_id = ?1",
      [&](sqlite::Statement& s) { s.BindInt(1, sessionId); },
      [](const sqlite::Statement& s) { return s.ColumnInt(0); });
  // A failed query also gives 0; lastError_ tells the two apart.
  return rows.empty() ? 0 : rows.front();
}

// Steps the statement directly instead of using Query, so nullopt stands for a failed read as well
// as for a missing row.
std::optional<std::string> StoreReader::StoreId() {
  sqlite::Statement statement;
  if (statement.Prepare(impl_->db, "SELECT id FROM store_identity") != SQLITE_OK ||
      statement.Step() != SQLITE_ROW) {
    return std::nullopt;
  }
  return statement.ColumnBytes(0);
}

// SQLite answers with the single row "ok" when it finds no problem, and otherwise with one row per
// problem, joined here by semicolons. If the check itself fails, the error text is returned
// instead of any rows gathered so far.
std::string StoreReader::IntegrityCheck() {
  const auto rows =
      impl_->Query<std::string>(lastError_, "PRAGMA integrity_check",
                                [](const sqlite::Statement& s) { return s.ColumnBytes(0); });
  if (!lastError_.empty()) return lastError_;
  std::string joined;
  for (const std::string& line : rows) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

}  // namespace gndd_store
