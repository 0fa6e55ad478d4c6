/*
 * Writes the calls of one commit group as rows. InsertGroup numbers and inserts the device records
 * first, then goes over the same calls for the reports and the events, which refer to records by
 * id, and last writes sessions, data files and uploads one at a time. Records, reports and events
 * are gathered in Pending and written by Flush, many rows to a statement. The passes agree on the
 * ids because each counts the calls in the same order from nextRecordId_. Prepare must have
 * succeeded before the inserts, and the transaction is the caller's to begin and end.
 */
#include "row_writer.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "../common/record_columns.h"

namespace gndd_store {
namespace {

using Call = GroupCommit::Call;
using Calls = GroupCommit::Calls;

// The placeholders are filled by number in InsertSession, so a column added here needs its bind
// there at the same position.
constexpr char kInsertSession[] =
    "INSERT INTO sessions (handle, process_id, opened_at_ms, data_dir, init_param, "
    "app_key_fingerprint, version, tick_count, reserved, channel_id, language, level, extra) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr char kInsertDataFile[] =
    "INSERT INTO data_files (session_id, handle, path, status, size, sha256, received_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr char kInsertUpload[] =
    "INSERT INTO uploads (session_id, handle, value, requested_at_ms, outcome, batch_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// On an empty table max(id) is null; coalesce makes it 0, so the first record gets id 1.
constexpr char kMaxRecordId[] = "SELECT coalesce(max(id), 0) FROM device_records";

const char* StatusText(DataFileStatus status) {
  switch (status) {
    case DataFileStatus::kPresent:
      return "present";
    case DataFileStatus::kUnreadable:
      return "unreadable";
    case DataFileStatus::kMissing:
      break;
  }
  return "missing";
}

int BindOptional(sqlite::Statement& statement, int index, const std::optional<std::int64_t>& v) {
  return v ? statement.BindInt(index, *v) : statement.BindNull(index);
}

// Binding fails only for an out-of-range index or out of memory; both end the insert.
bool AllBound(std::initializer_list<int> results) {
  // The binds have all run by now, since the list is evaluated before the call; a failed one does
  // not keep the later ones from running.
  for (const int rc : results) {
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

// Steps an insert to completion and leaves the statement ready for the next one.
bool Finish(const sqlite::Database& db, sqlite::Statement& statement, bool bound,
            ErrorText& error) {
  // SQLITE_MISUSE here only keeps an unbound statement from counting as done; the message below is
  // chosen by `bound`, not by this code.
  const int rc = bound ? statement.Step() : SQLITE_MISUSE;
  const bool ok = rc == SQLITE_DONE;
  if (!ok) {
    if (bound) {
      error.Set({"cannot write the row: ", db.ErrorText()});
    } else {
      error.Set({"cannot bind a value: ", db.ErrorText()});
    }
  }
  // Reset runs after a failure too, since SQLite refuses new bindings on a statement that was
  // stepped and not reset. The error text is taken before it.
  statement.Reset();
  return ok;
}

// Null means that this kind of request carries no record; a pointer to an empty optional means
// that the kind can carry one but this call has none.
const std::optional<DeviceRecord>* RecordOf(const Call& call) {
  if (const auto* report = std::get_if<DeviceReportRow>(&call.request)) return &report->record;
  if (const auto* event = std::get_if<EventRow>(&call.request)) return &event->record;
  return nullptr;
}

bool HasRecord(const Call& call) {
  const auto* record = RecordOf(call);
  return record != nullptr && record->has_value();
}

// `base` is the number of parameters taken by the rows before this one in the same statement: with
// base 4 this row fills parameters 5 to 8.
bool BindReport(sqlite::Statement& s, int base, const DeviceReportRow& row,
                std::optional<std::int64_t> recordId) {
  return AllBound({BindOptional(s, base + 1, row.origin.sessionId),
                   s.BindInt(base + 2, row.origin.handle), BindOptional(s, base + 3, recordId),
                   s.BindInt(base + 4, row.origin.atMs)});
}

// Fills eleven parameters, in the order of the bulk statement's columns; with base 11 these are 12
// to 22.
bool BindEvent(sqlite::Statement& s, int base, const EventRow& row,
               std::optional<std::int64_t> recordId) {
  return AllBound({BindOptional(s, base + 1, row.origin.sessionId),
                   s.BindInt(base + 2, row.origin.handle), BindNarrow(s, base + 3, row.eventId),
                   BindNarrow(s, base + 4, row.data), BindNarrow(s, base + 5, row.eventCode),
                   BindNarrow(s, base + 6, row.extra), BindOptional(s, base + 7, recordId),
                   s.BindInt(base + 8, row.reserved1), s.BindInt(base + 9, row.reserved2),
                   s.BindInt(base + 10, row.count), s.BindInt(base + 11, row.origin.atMs)});
}

// The rows of one kind, with the record id each refers to, gathered until a chunk is full.
template <class Row>
struct Pending {
  // `row` points into the call's own request, so the calls must stay in place and unchanged until
  // the flush.
  struct Entry {
    const Row* row;
    std::optional<std::int64_t> recordId;
  };
  // Only the first `count` entries mean anything. The gathering loops flush as soon as the array
  // is full, which keeps the next index within it.
  std::array<Entry, BulkInsert::kMaxRows> entries;
  std::size_t count = 0;
};

// Inserts the gathered rows through `bulk`, in chunks, and empties `pending`.
template <class Row, class Bind>
bool Flush(const sqlite::Database& db, BulkInsert& bulk, Pending<Row>& pending, Bind bind,
           ErrorText& error) {
  const bool ok = BulkInsert::InChunks(pending.count, [&](std::size_t offset, std::size_t size) {
    sqlite::Statement* s = bulk.For(db, size, error);
    if (s == nullptr) return false;
    bool bound = true;
    for (std::size_t i = 0; i < size && bound; ++i) {
      const auto& entry = pending.entries[offset + i];
      // Row i starts after i * columns parameters: with 4 columns, the third row of a chunk starts
      // after 8. A failed bind ends the loop, yet Finish still runs, to report it and reset the
      // statement.
      bound = bind(*s, static_cast<int>(i) * bulk.columns(), *entry.row, entry.recordId);
    }
    return Finish(db, *s, bound, error);
  });
  pending.count = 0;
  return ok;
}

// Every call of the group whose request is a Row, in order, with its record's id: the
// group's records are numbered from `firstRecordId` in call order, whatever their kind.
template <class Row, class Bind>
bool InsertKind(const sqlite::Database& db, BulkInsert& bulk, const Calls& calls,
                std::int64_t firstRecordId, Bind bind, ErrorText& error) {
  Pending<Row> pending;
  std::int64_t nextRecordId = firstRecordId;
  for (const Call& call : calls) {
    const bool hasRecord = HasRecord(call);
    const std::optional<std::int64_t> recordId =
        hasRecord ? std::optional<std::int64_t>(nextRecordId) : std::nullopt;
    // The id is used up before the kind is looked at, so records of the other kind are counted
    // too. From 8, a report with a record, an event with one, a report without and a report with
    // one get 8, 9, none and 10; the pass for reports writes 8, null and 10.
    if (hasRecord) ++nextRecordId;
    const auto* row = std::get_if<Row>(&call.request);
    if (row == nullptr) continue;
    pending.entries[pending.count++] = {row, recordId};
    if (pending.count == BulkInsert::kMaxRows && !Flush(db, bulk, pending, bind, error)) {
      return false;
    }
  }
  // Writes what is left over from the last full chunk.
  return Flush(db, bulk, pending, bind, error);
}

}  // namespace

// Covers only the single-row inserts and the id query; Flush gets the bulk statements from
// BulkInsert::For when it needs them.
bool RowWriter::Prepare(const sqlite::Database& db, std::string& reason) {
  const std::pair<sqlite::Statement*, const char*> statements[] = {{&session_, kInsertSession},
                                                                   {&dataFile_, kInsertDataFile},
                                                                   {&upload_, kInsertUpload},
                                                                   {&maxRecordId_, kMaxRecordId}};
  for (const auto& [statement, sql] : statements) {
    if (statement->Prepare(db, sql) != SQLITE_OK) {
      reason = "cannot prepare the store's statements: " + db.ErrorMessage();
      return false;
    }
  }
  return true;
}

// A record would need an insert of its own ahead of the row that refers to it, so a lone call
// qualifies only without one.
bool RowWriter::IsSingleStatement(const Calls& calls) {
  return calls.size() == 1 && !HasRecord(calls.front());
}

// Stops at the first step that fails. Rows already inserted are not taken back here, so after
// false the caller must roll the transaction back.
bool RowWriter::InsertGroup(const sqlite::Database& db, const Calls& calls, ErrorText& error) {
  // Records first: the reports and events that refer to them are checked at once.
  return InsertRecords(db, calls, error) &&
         InsertKind<DeviceReportRow>(db, reports_, calls, nextRecordId_, BindReport, error) &&
         InsertKind<EventRow>(db, events_, calls, nextRecordId_, BindEvent, error) &&
         InsertSingles(db, calls, error);
}

bool RowWriter::InsertRecords(const sqlite::Database& db, const Calls& calls, ErrorText& error) {
  // Stays 0 when no call has a record; InsertKind then gives each row a null record id and never
  // uses the number.
  nextRecordId_ = 0;
  bool any = false;
  for (const Call& call : calls) any = any || HasRecord(call);
  if (!any) return true;
  // Records get their ids here, so that the rows referring to them can be inserted many at
  // once too; the transaction holds the write lock, so the numbers stay free.
  const bool counted = maxRecordId_.Step() == SQLITE_ROW;
  // With 41 as the highest id, the group's records start at 42. The column is read before the
  // Reset below, which ends the row it belongs to.
  if (counted) nextRecordId_ = maxRecordId_.ColumnInt(0) + 1;
  maxRecordId_.Reset();
  if (!counted) {
    error.Set({"cannot number the device records: ", db.ErrorText()});
    return false;
  }

  const auto bind = [](sqlite::Statement& s, int base, const DeviceRecord& r,
                       std::optional<std::int64_t> id) {
    // `id` is dereferenced unchecked because the loop below queues each record with an id.
    return BindRecord(s, base, *id, r) == SQLITE_OK;
  };
  Pending<DeviceRecord> pending;
  std::int64_t id = nextRecordId_;
  for (const Call& call : calls) {
    const auto* record = RecordOf(call);
    if (record == nullptr || !record->has_value()) continue;
    // Ids are handed out in call order, one for each call with a record, just as InsertKind counts
    // them again; a change to one loop must be made in the other.
    pending.entries[pending.count++] = {&**record, id++};
    if (pending.count == BulkInsert::kMaxRows && !Flush(db, records_, pending, bind, error)) {
      return false;
    }
  }
  return Flush(db, records_, pending, bind, error);
}

bool RowWriter::InsertSingles(const sqlite::Database& db, const Calls& calls, ErrorText& error) {
  for (Call& call : calls) {
    bool ok = true;
    if (const auto* session = std::get_if<SessionRow>(&call.request)) {
      ok = InsertSession(db, *session, call.result);
      // InsertSession leaves its reason in the call's own result, so it is copied to `error`,
      // where the other kinds put theirs.
      if (!ok) error.Set(call.result.error.view());
    } else if (const auto* file = std::get_if<DataFileRow>(&call.request)) {
      ok = InsertDataFile(db, *file, error);
    } else if (const auto* upload = std::get_if<UploadRequest>(&call.request)) {
      // An upload that comes through here belongs to no batch: its outcome is fixed and its
      // batch_id is null.
      ok = InsertUpload(db, *upload, "no_session", std::nullopt, error);
    }
    if (!ok) return false;
  }
  return true;
}

bool RowWriter::InsertSession(const sqlite::Database& db, const SessionRow& row,
                              WriteResult& result) {
  sqlite::Statement& s = session_;
  const bool bound = AllBound(
      {s.BindInt(1, row.handle), s.BindInt(2, row.processId), s.BindInt(3, row.openedAtMs),
       BindWide(s, 4, row.dataDir), s.BindInt(5, row.initParam),
       s.BindText(6, row.appKeyFingerprint), BindNarrow(s, 7, row.version),
       s.BindInt(8, row.tickCount), s.BindInt(9, row.reserved), BindNarrow(s, 10, row.channelId),
       BindNarrow(s, 11, row.language), s.BindInt(12, row.level), BindNarrow(s, 13, row.extra)});
  if (!Finish(db, s, bound, result.error)) return false;
  // Read straight after the insert, since the next insert on this connection would change it.
  result.rowId = db.LastInsertRowId();
  return true;
}

bool RowWriter::InsertDataFile(const sqlite::Database& db, const DataFileRow& row,
                               ErrorText& error) {
  sqlite::Statement& s = dataFile_;
  // An absent size or sha256 is stored as null, so it stays distinct from a size of 0.
  const bool bound = AllBound({BindOptional(s, 1, row.origin.sessionId),
                               s.BindInt(2, row.origin.handle), BindWide(s, 3, row.path),
                               s.BindText(4, StatusText(row.status)), BindOptional(s, 5, row.size),
                               row.sha256 ? s.BindText(6, *row.sha256) : s.BindNull(6),
                               s.BindInt(7, row.origin.atMs)});
  return Finish(db, s, bound, error);
}

bool RowWriter::InsertUpload(const sqlite::Database& db, const UploadRequest& request,
                             const char* outcome, std::optional<std::int64_t> batchId,
                             ErrorText& error) {
  sqlite::Statement& s = upload_;
  const bool bound =
      AllBound({BindOptional(s, 1, request.origin.sessionId), s.BindInt(2, request.origin.handle),
                s.BindInt(3, request.value), s.BindInt(4, request.origin.atMs),
                s.BindText(5, outcome), BindOptional(s, 6, batchId)});
  return Finish(db, s, bound, error);
}

}  // namespace gndd_store
