/*
 * Writes a group of calls as rows in up to four passes: device records, then reports, then events,
 * then the kinds inserted one at a time. The bulk passes collect pointers to the rows in a Pending
 * and let Flush bind them into multi-row statements. Records and the rows that refer to them are
 * matched by counting alone: each pass walks the calls in the same order from the same first id.
 * The first failure ends the work and leaves earlier rows in place for the caller's rollback.
 */
#include "row_writer.h"

#include <array>
#include <utility>

#include "../../common/record_columns.h"

namespace gndd_store {
namespace {

using Call = GroupCommit::Call;
using Calls = GroupCommit::Calls;

// On an empty table max(id) is NULL; coalesce makes it 0, so numbering starts at 1.
constexpr char kMaxRecordId[] = "SELECT coalesce(max(id), 0) FROM device_records";

// Steps an insert to completion and leaves the statement ready for the next one.
bool Finish(const sqlite::Database& db, sqlite::Statement& statement, bool bound,
            ErrorText& error) {
  // A statement with a failed bind is not stepped, as it would insert incomplete values; the
  // misuse code only marks it as not done.
  const int rc = bound ? statement.Step() : SQLITE_MISUSE;
  const bool ok = rc == SQLITE_DONE;
  if (!ok) {
    if (bound) {
      error.Set({"cannot write the row: ", db.ErrorText()});
    } else {
      error.Set({"cannot bind a value: ", db.ErrorText()});
    }
  }
  // Also needed after a failure, since the same statement serves later groups.
  statement.Reset();
  return ok;
}

// Null means the kind cannot carry a record; an empty optional means this call has none. Callers
// must test both.
const std::optional<DeviceRecord>* RecordOf(const Call& call) {
  if (const auto* report = std::get_if<DeviceReportRow>(&call.request)) return &report->record;
  if (const auto* event = std::get_if<EventRow>(&call.request)) return &event->record;
  return nullptr;
}

bool HasRecord(const Call& call) {
  const auto* record = RecordOf(call);
  return record != nullptr && record->has_value();
}

// The rows of one kind, with the record id each refers to, gathered until a chunk is full.
template <class Row>
struct Pending {
  struct Entry {
    // Borrowed from the call's request, so the calls must stay in place until the flush.
    const Row* row;
    std::optional<std::int64_t> recordId;
  };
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
      // Each row's parameters follow those of the row before: with 6 columns, row 2 of a chunk
      // binds from base 12.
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
    // Counted before the kind is checked, because records of other kinds use up ids too. From 41,
    // a report with a record, a session and an event with a record give 41, none and 42, also in
    // the pass that inserts only events.
    if (hasRecord) ++nextRecordId;
    const auto* row = std::get_if<Row>(&call.request);
    if (row == nullptr) continue;
    pending.entries[pending.count++] = {row, recordId};
    // Flushing at the limit keeps the next index inside the array.
    if (pending.count == BulkInsert::kMaxRows && !Flush(db, bulk, pending, bind, error)) {
      return false;
    }
  }
  return Flush(db, bulk, pending, bind, error);
}

template <class Row>
bool BindRow(sqlite::Statement& s, int base, const Row& row, std::optional<std::int64_t> recordId) {
  return columns::BindRow(s, base, row, recordId);
}

}  // namespace

bool RowWriter::Prepare(const sqlite::Database& db, std::string& reason) {
  return sqlite::PrepareAll(db,
                            {{&session_, columns::InsertOne<SessionRow>()},
                             {&dataFile_, columns::InsertOne<DataFileRow>()},
                             {&maxRecordId_, kMaxRecordId}},
                            reason) &&
         uploads_.Prepare(db, reason);
}

// A report or event with a record takes two inserts, which must succeed or fail together, so even
// alone it does not qualify.
bool RowWriter::IsSingleStatement(const Calls& calls) {
  return calls.size() == 1 && !HasRecord(calls.front());
}

bool RowWriter::InsertGroup(const sqlite::Database& db, const Calls& calls, ErrorText& error) {
  // Records first: the reports and events that refer to them are checked at once.
  return InsertRecords(db, calls, error) &&
         InsertKind<DeviceReportRow>(db, reports_, calls, nextRecordId_, BindRow<DeviceReportRow>,
                                     error) &&
         InsertKind<EventRow>(db, events_, calls, nextRecordId_, BindRow<EventRow>, error) &&
         InsertSingles(db, calls, error);
}

bool RowWriter::InsertRecords(const sqlite::Database& db, const Calls& calls, ErrorText& error) {
  // Stays at the group's first id once set; the passes advance local copies.
  nextRecordId_ = 0;
  bool any = false;
  for (const Call& call : calls) any = any || HasRecord(call);
  if (!any) return true;
  // Records get their ids here, so that the rows referring to them can be inserted many at
  // once too; the transaction holds the write lock, so the numbers stay free.
  const bool counted = maxRecordId_.Step() == SQLITE_ROW;
  if (counted) nextRecordId_ = maxRecordId_.ColumnInt(0) + 1;
  maxRecordId_.Reset();
  if (!counted) {
    error.Set({"cannot number the device records: ", db.ErrorText()});
    return false;
  }

  // The id is optional only to fit Flush; the loop below sets it for every entry.
  const auto bind = [](sqlite::Statement& s, int base, const DeviceRecord& r,
                       std::optional<std::int64_t> id) {
    return BindRecord(s, base, *id, r) == SQLITE_OK;
  };
  Pending<DeviceRecord> pending;
  std::int64_t id = nextRecordId_;
  for (const Call& call : calls) {
    const auto* record = RecordOf(call);
    // Must skip the same calls as HasRecord, or InsertKind would refer to the wrong records.
    if (record == nullptr || !record->has_value()) continue;
    pending.entries[pending.count++] = {&**record, id++};
    if (pending.count == BulkInsert::kMaxRows && !Flush(db, records_, pending, bind, error)) {
      return false;
    }
  }
  return Flush(db, records_, pending, bind, error);
}

// Reports and events match no branch here, having been inserted already.
bool RowWriter::InsertSingles(const sqlite::Database& db, const Calls& calls, ErrorText& error) {
  for (Call& call : calls) {
    bool ok = true;
    if (const auto* session = std::get_if<SessionRow>(&call.request)) {
      ok = InsertSession(db, *session, call.result);
      // InsertSession reports into the call's own result; the copy lets the group's caller see the
      // reason.
      if (!ok) error.Set(call.result.error.view());
    } else if (const auto* file = std::get_if<DataFileRow>(&call.request)) {
      ok = InsertDataFile(db, *file, error);
    } else if (const auto* upload = std::get_if<UploadRow>(&call.request)) {
      ok = uploads_.Insert(db, *upload, "no_session", std::nullopt, error);
    }
    if (!ok) return false;
  }
  return true;
}

bool RowWriter::InsertSession(const sqlite::Database& db, const SessionRow& row,
                              WriteResult& result) {
  if (!Finish(db, session_, columns::BindRow(session_, 0, row), result.error)) return false;
  // Read before another insert on this connection can change it. If the group is rolled back and
  // the call retried alone, the new id overwrites this one.
  result.rowId = db.LastInsertRowId();
  return true;
}

bool RowWriter::InsertDataFile(const sqlite::Database& db, const DataFileRow& row,
                               ErrorText& error) {
  return Finish(db, dataFile_, columns::BindRow(dataFile_, 0, row), error);
}

}  // namespace gndd_store
