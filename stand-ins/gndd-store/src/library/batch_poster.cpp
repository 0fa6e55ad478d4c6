/*
 * Gathers a session's unposted rows, those whose batch_id is NULL, into a file of JSON lines in
 * the outbox. Post opens a write transaction in which TryPost counts the rows, records a batch,
 * builds the text, marks the rows and writes the file last; then Post commits. On failure it rolls
 * back, removes a file already written and records the request as failed. A crash between file and
 * commit leaves a file with no batches row, which RemoveUncommittedFiles deletes. Prepare must
 * succeed first, on the same connection.
 */
#include "batch_poster.h"

#include <nlohmann/json.hpp>

#include "../common/record_columns.h"
#include "../common/stored_text.h"
#include "gndd_store/text_json.h"
#include "outbox.h"

namespace gndd_store {
namespace {

using nlohmann::json;

// The one bound ?1 serves all three counts: 2 reports, 3 events and no data files give 5. The
// conditions must match those of the reading and marking statements, or row_count would disagree
// with the file.
constexpr char kCountUnposted[] =
    "SELECT (SELECT count(*) FROM device_reports WHERE session_id = ?1 AND batch_id IS NULL)"
    " + (SELECT count(*) FROM events WHERE session_id = ?1 AND batch_id IS NULL)"
    " + (SELECT count(*) FROM data_files WHERE session_id = ?1 AND batch_id IS NULL)";
// An empty table gives 1, a highest id of 7 gives 8. A batch that was rolled back leaves no row,
// so its number and file name are used again.
constexpr char kNextBatchId[] = "SELECT coalesce(max(id), 0) + 1 FROM batches";
constexpr char kInsertBatch[] =
    "INSERT INTO batches (id, session_id, file_name, row_count, created_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr char kMarkReports[] =
    "UPDATE device_reports SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL";
constexpr char kMarkEvents[] =
    "UPDATE events SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL";
constexpr char kMarkDataFiles[] =
    "UPDATE data_files SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL";
// BuildBatch reads these by position, 0 to 13; a change of order here needs the same change there.
constexpr char kSession[] =
    "SELECT id, handle, process_id, opened_at_ms, data_dir, init_param, app_key_fingerprint, "
    "version, tick_count, reserved, channel_id, language, level, extra FROM sessions WHERE id = ?1";
constexpr char kBatchByName[] = "SELECT 1 FROM batches WHERE file_name = ?1";

// The LEFT JOIN keeps a report that has no device record. An inner join would drop it from the
// file while it was still counted and marked posted. Three columns come first, so the record
// starts at column 3.
const std::string kReports = std::string("SELECT r.id, r.handle, r.received_at_ms, ") +
                             kRecordColumns +
                             " FROM device_reports r LEFT JOIN device_records d"
                             " ON d.id = r.record_id WHERE r.session_id = ?1 AND r.batch_id IS NULL"
                             " ORDER BY r.id";
// Ten event columns come first, so the record starts at column 10.
const std::string kEvents = std::string(
                                "SELECT e.id, e.handle, e.received_at_ms, e.event_id, e.data, "
                                "e.event_code, e.extra, e.reserved1, e.reserved2, e.count, ") +
                            kRecordColumns +
                            " FROM events e LEFT JOIN device_records d ON d.id = e.record_id"
                            " WHERE e.session_id = ?1 AND e.batch_id IS NULL ORDER BY e.id";
constexpr char kDataFiles[] =
    "SELECT id, handle, received_at_ms, path, status, size, sha256 FROM data_files "
    "WHERE session_id = ?1 AND batch_id IS NULL ORDER BY id";

json RecordJson(const sqlite::Statement& s, int column) {
  const auto record = ReadRecord(s, column);
  return record ? DeviceRecordToJson(*record) : json(nullptr);
}

// ColumnInt reads NULL as 0, so without the check an unknown size would look like an empty file.
json OptionalInt(const sqlite::Statement& s, int column) {
  return s.IsNull(column) ? json(nullptr) : json(s.ColumnInt(column));
}

// Steps every row of `statement`, adding one line per row; false on a database error.
template <class RowToJson>
bool AppendLines(sqlite::Statement& statement, std::string& content, RowToJson toJson) {
  int rc = SQLITE_ROW;
  while ((rc = statement.Step()) == SQLITE_ROW) {
    // dump() without an indent gives a single line, and newlines inside strings are escaped. It
    // throws on a string that is not UTF-8; BuildBatch catches that and resets the statements.
    content += toJson(statement).dump();
    content += '\n';
  }
  statement.Reset();
  // The loop ends on any code but SQLITE_ROW; only SQLITE_DONE means that all rows were read.
  return rc == SQLITE_DONE;
}

}  // namespace

bool BatchPoster::Prepare(const sqlite::Database& db, std::string& reason) {
  // Kept for the error messages of MarkPosted and BuildBatch, so `db` must outlive the poster's
  // use and be the one passed to Post.
  db_ = &db;
  const std::pair<sqlite::Statement*, std::string_view> statements[] = {
      {&countUnposted_, kCountUnposted},
      {&nextBatchId_, kNextBatchId},
      {&insertBatch_, kInsertBatch},
      {&markReports_, kMarkReports},
      {&markEvents_, kMarkEvents},
      {&markDataFiles_, kMarkDataFiles},
      {&session_, kSession},
      {&reports_, kReports},
      {&events_, kEvents},
      {&dataFiles_, kDataFiles},
      {&batchByName_, kBatchByName}};
  for (const auto& [statement, sql] : statements) {
    if (statement->Prepare(db, sql) != SQLITE_OK) {
      reason = "cannot prepare the store's statements: " + db.ErrorMessage();
      return false;
    }
  }
  return true;
}

// Must be called with no transaction open on `db`: BEGIN would fail, and the ROLLBACK below would
// end the outer one.
WriteResult BatchPoster::Post(sqlite::Database& db, RowWriter& rows, const UploadRequest& request) {
  WriteResult result;
  std::string fileName;
  if (db.Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    result.error = "cannot lock the store: " + db.ErrorMessage();
  } else if (TryPost(db, rows, request, result, fileName)) {
    if (db.Execute("COMMIT") == SQLITE_OK) {
      result.committed = true;
      return result;
    }
    result.error = "cannot commit the batch: " + db.ErrorMessage();
  }
  // Also reached when BEGIN failed; with nothing open it merely fails, and its result is ignored.
  // The error text was taken before, since this call replaces the connection's error.
  db.Execute("ROLLBACK");
  // The name is set only when TryPost succeeded, so here it means that COMMIT failed after the
  // file was written.
  if (!fileName.empty()) RemoveFile(outbox_, fileName);

  // Keep the request itself, so that the store shows it was made and failed.
  WriteResult failed;
  // A fresh result, so that the batch id and row count of the rolled-back attempt are not
  // returned. It is not marked committed even if the failed request is stored below.
  failed.error = result.error;
  if (db.Execute("BEGIN IMMEDIATE") == SQLITE_OK) {
    // Takes whatever InsertUpload reports, so that a second failure does not hide the first error.
    WriteResult ignored;
    const bool kept =
        rows.InsertUpload(db, request, "failed", ignored) && db.Execute("COMMIT") == SQLITE_OK;
    if (!kept) db.Execute("ROLLBACK");
  }
  return failed;
}

// Runs inside Post's transaction and leaves undoing to it: after false, earlier inserts and marks
// are still pending. The request must carry a session id, which is read without a check.
bool BatchPoster::TryPost(sqlite::Database& db, RowWriter& rows, const UploadRequest& request,
                          WriteResult& result, std::string& fileName) {
  const std::int64_t sessionId = *request.origin.sessionId;
  std::int64_t unposted = 0;
  countUnposted_.BindInt(1, sessionId);
  const bool counted = countUnposted_.Step() == SQLITE_ROW;
  if (counted) unposted = countUnposted_.ColumnInt(0);
  // The count is copied out first, because Reset ends the row it came from.
  countUnposted_.Reset();
  if (!counted) {
    result.error = "cannot count unposted rows: " + db.ErrorMessage();
    return false;
  }
  // No batch and no file, but the request is still recorded, and true lets Post commit it.
  if (unposted == 0) return rows.InsertUpload(db, request, "empty", result);

  std::int64_t batchId = 0;
  // The write lock keeps this number free until the commit. It is fetched before the insert
  // because the file name is made from it.
  const bool numbered = nextBatchId_.Step() == SQLITE_ROW;
  if (numbered) batchId = nextBatchId_.ColumnInt(0);
  nextBatchId_.Reset();
  if (!numbered) {
    result.error = "cannot number the batch: " + db.ErrorMessage();
    return false;
  }

  const std::string name = BatchFileName(batchId);
  insertBatch_.BindInt(1, batchId);
  insertBatch_.BindInt(2, sessionId);
  insertBatch_.BindText(3, name);
  insertBatch_.BindInt(4, unposted);
  insertBatch_.BindInt(5, request.origin.atMs);
  const bool inserted = insertBatch_.Step() == SQLITE_DONE;
  insertBatch_.Reset();
  if (!inserted) {
    result.error = "cannot record the batch: " + db.ErrorMessage();
    return false;
  }
  // The rows are read while still unposted (through the index of unposted rows), then
  // marked; the transaction holds the write lock, so no row can come in between.
  std::string content;
  if (!BuildBatch(sessionId, batchId, unposted, request.origin.atMs, content, result.error) ||
      !MarkPosted(sessionId, batchId, result.error)) {
    return false;
  }
  result.batchId = batchId;
  result.postedRows = unposted;
  if (!rows.InsertUpload(db, request, "posted", result)) return false;
  // Last, so that of the database steps only COMMIT can still fail once the file exists.
  if (!WriteFileDurably(outbox_, name, content, result.error)) return false;
  fileName = name;
  return true;
}

// An UPDATE that matches no rows also ends with SQLITE_DONE, so a session with events alone passes
// all three.
bool BatchPoster::MarkPosted(std::int64_t sessionId, std::int64_t batchId, std::string& error) {
  for (sqlite::Statement* mark : {&markReports_, &markEvents_, &markDataFiles_}) {
    mark->BindInt(1, batchId);
    mark->BindInt(2, sessionId);
    const bool ok = mark->Step() == SQLITE_DONE;
    mark->Reset();
    if (!ok) {
      error = "cannot mark rows posted: " + db_->ErrorMessage();
      return false;
    }
  }
  return true;
}

// Produces one header line and then a line per row, so 5 rows give 6 lines. Reports come first,
// then events, then data files, each in id order.
bool BatchPoster::BuildBatch(std::int64_t sessionId, std::int64_t batchId, std::int64_t rowCount,
                             std::int64_t createdAtMs, std::string& content, std::string& error) {
  try {
    session_.BindInt(1, sessionId);
    // No row counts as a failure too: a batch cannot be built for a session that is not in the
    // table.
    if (session_.Step() != SQLITE_ROW) {
      session_.Reset();
      error = "cannot read the session: " + db_->ErrorMessage();
      return false;
    }
    const sqlite::Statement& s = session_;
    const json session = {{"id", s.ColumnInt(0)},
                          {"handle", s.ColumnInt(1)},
                          {"process_id", s.ColumnInt(2)},
                          {"opened_at_ms", s.ColumnInt(3)},
                          {"data_dir", WideTextToJson(ColumnWide(s, 4))},
                          {"init_param", s.ColumnInt(5)},
                          {"app_key_fingerprint", s.ColumnBytes(6)},
                          {"version", TextToJson(ColumnNarrow(s, 7))},
                          {"tick_count", s.ColumnInt(8)},
                          {"reserved", s.ColumnInt(9)},
                          {"channel_id", TextToJson(ColumnNarrow(s, 10))},
                          {"language", TextToJson(ColumnNarrow(s, 11))},
                          {"level", s.ColumnInt(12)},
                          {"extra", TextToJson(ColumnNarrow(s, 13))}};
    // The values are already copied into `session`; the reset ends the row they came from.
    session_.Reset();
    content = json{
        {"kind", "batch"},
        {"batch_id", batchId},
        {"row_count", rowCount},
        {"created_at_ms", createdAtMs},
        {"session",
         session}}.dump();
    content += '\n';

    for (sqlite::Statement* statement : {&reports_, &events_, &dataFiles_}) {
      statement->BindInt(1, sessionId);
    }
    // The && stops at the first statement that fails, so the connection's error still belongs to
    // it below.
    const bool ok = AppendLines(reports_, content,
                                [](const sqlite::Statement& r) {
                                  return json{{"kind", "device_report"},
                                              {"id", r.ColumnInt(0)},
                                              {"handle", r.ColumnInt(1)},
                                              {"received_at_ms", r.ColumnInt(2)},
                                              {"record", RecordJson(r, 3)}};
                                }) &&
                    AppendLines(events_, content,
                                [](const sqlite::Statement& e) {
                                  return json{{"kind", "event"},
                                              {"id", e.ColumnInt(0)},
                                              {"handle", e.ColumnInt(1)},
                                              {"received_at_ms", e.ColumnInt(2)},
                                              {"event_id", TextToJson(ColumnNarrow(e, 3))},
                                              {"data", TextToJson(ColumnNarrow(e, 4))},
                                              {"event_code", TextToJson(ColumnNarrow(e, 5))},
                                              {"extra", TextToJson(ColumnNarrow(e, 6))},
                                              {"reserved1", e.ColumnInt(7)},
                                              {"reserved2", e.ColumnInt(8)},
                                              {"count", e.ColumnInt(9)},
                                              {"record", RecordJson(e, 10)}};
                                }) &&
                    AppendLines(dataFiles_, content, [](const sqlite::Statement& f) {
                      return json{{"kind", "data_file"},
                                  {"id", f.ColumnInt(0)},
                                  {"handle", f.ColumnInt(1)},
                                  {"received_at_ms", f.ColumnInt(2)},
                                  {"path", WideTextToJson(ColumnWide(f, 3))},
                                  {"status", f.ColumnBytes(4)},
                                  {"size", OptionalInt(f, 5)},
                                  {"sha256", f.IsNull(6) ? json(nullptr) : json(f.ColumnBytes(6))}};
                    });
    if (!ok) error = "cannot read the batch's rows: " + db_->ErrorMessage();
    return ok;
  } catch (const std::exception& e) {
    // An exception can leave a statement in the middle of its rows; SQLite would refuse new
    // bindings on it until it is reset.
    for (sqlite::Statement* statement : {&session_, &reports_, &events_, &dataFiles_}) {
      statement->Reset();
    }
    error = std::string("cannot build the batch: ") + e.what();
    return false;
  }
}

// `removed` gets the names actually deleted, also when the result is false because a later check
// failed.
bool BatchPoster::RemoveUncommittedFiles(sqlite::Database& db, std::vector<std::string>& removed,
                                         std::string& reason) {
  // The poster writes a file only while it holds the write lock; holding it here means no
  // file can be between its rename and its commit.
  if (db.Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    reason = "cannot lock the store: " + db.ErrorMessage();
    return false;
  }
  const OutboxListing listing = ListOutbox(outbox_);
  // Temporaries go without a look at the database: under the lock no post can be writing one.
  for (const std::string& name : listing.temporaries) {
    if (RemoveFile(outbox_, name)) removed.push_back(name);
  }
  bool ok = true;
  for (const std::string& name : listing.batchFiles) {
    batchByName_.BindText(1, name);
    const int rc = batchByName_.Step();
    batchByName_.Reset();
    // SQLITE_DONE means that no batches row has this name, so the file was never committed.
    // SQLITE_ROW keeps it. An error must not pass for a missing row, or a committed batch's file
    // would be deleted; the loop stops instead.
    if (rc == SQLITE_DONE) {
      if (RemoveFile(outbox_, name)) removed.push_back(name);
    } else if (rc != SQLITE_ROW) {
      reason = "cannot check the outbox: " + db.ErrorMessage();
      ok = false;
      break;
    }
  }
  // Nothing was changed in the database; this only gives the write lock back.
  db.Execute("COMMIT");
  return ok;
}

}  // namespace gndd_store
