#include "row_writer.h"

#include <initializer_list>
#include <utility>

namespace gndd_store {
namespace {

constexpr char kInsertSession[] =
    "INSERT INTO sessions (handle, process_id, opened_at_ms, data_dir, init_param, "
    "app_key_fingerprint, version, tick_count, reserved, channel_id, language, level, extra) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr char kInsertRecord[] =
    "INSERT INTO device_records (imei, platform_code, reserved1, detail13, detail2, detail20, "
    "detail5, detail5_again, detail4, device_flag, spare_text, mac_text, reserved2) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr char kInsertDeviceReport[] =
    "INSERT INTO device_reports (session_id, handle, record_id, received_at_ms) "
    "VALUES (?1, ?2, ?3, ?4)";
constexpr char kInsertEvent[] =
    "INSERT INTO events (session_id, handle, event_id, data, event_code, extra, record_id, "
    "reserved1, reserved2, count, received_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr char kInsertDataFile[] =
    "INSERT INTO data_files (session_id, handle, path, status, size, sha256, received_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr char kInsertUpload[] =
    "INSERT INTO uploads (session_id, handle, value, requested_at_ms, outcome, batch_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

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

// Binding fails only for an out-of-range index or out of memory; both end in the step.
bool AllBound(std::initializer_list<int> results) {
  for (const int rc : results) {
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

// Steps an insert to completion and leaves the statement ready for the next one.
bool Finish(const sqlite::Database& db, sqlite::Statement& statement, bool bound, std::int64_t& id,
            std::string& error) {
  const int rc = bound ? statement.Step() : SQLITE_MISUSE;
  const bool ok = rc == SQLITE_DONE;
  if (ok) {
    id = db.LastInsertRowId();
  } else {
    error = bound ? db.ErrorMessage() : "cannot bind a value";
  }
  statement.Reset();
  return ok;
}

}  // namespace

bool RowWriter::Prepare(const sqlite::Database& db, std::string& reason) {
  const std::pair<sqlite::Statement*, const char*> statements[] = {
      {&session_, kInsertSession},           {&record_, kInsertRecord},
      {&deviceReport_, kInsertDeviceReport}, {&event_, kInsertEvent},
      {&dataFile_, kInsertDataFile},         {&upload_, kInsertUpload}};
  for (const auto& [statement, sql] : statements) {
    if (statement->Prepare(db, sql) != SQLITE_OK) {
      reason = "cannot prepare the store's statements: " + db.ErrorMessage();
      return false;
    }
  }
  return true;
}

bool RowWriter::Insert(const sqlite::Database& db, const WriteRequest& request,
                       WriteResult& result) {
  return std::visit([&](const auto& row) { return Run(db, row, result); }, request);
}

bool RowWriter::InsertRecord(const sqlite::Database& db, const DeviceRecord& r, std::int64_t& id,
                             std::string& error) {
  sqlite::Statement& s = record_;
  const bool bound = AllBound(
      {BindNarrow(s, 1, r.imei), s.BindInt(2, r.platformCode), s.BindInt(3, r.reserved1),
       BindNarrow(s, 4, r.detail13), BindNarrow(s, 5, r.detail2), BindNarrow(s, 6, r.detail20),
       BindNarrow(s, 7, r.detail5), BindNarrow(s, 8, r.detail5Again), BindNarrow(s, 9, r.detail4),
       s.BindInt(10, r.deviceFlag), BindNarrow(s, 11, r.spareText), BindNarrow(s, 12, r.macText),
       s.BindInt(13, r.reserved2)});
  return Finish(db, s, bound, id, error);
}

bool RowWriter::Run(const sqlite::Database& db, const SessionRow& row, WriteResult& result) {
  sqlite::Statement& s = session_;
  const bool bound = AllBound(
      {s.BindInt(1, row.handle), s.BindInt(2, row.processId), s.BindInt(3, row.openedAtMs),
       BindWide(s, 4, row.dataDir), s.BindInt(5, row.initParam),
       s.BindText(6, row.appKeyFingerprint), BindNarrow(s, 7, row.version),
       s.BindInt(8, row.tickCount), s.BindInt(9, row.reserved), BindNarrow(s, 10, row.channelId),
       BindNarrow(s, 11, row.language), s.BindInt(12, row.level), BindNarrow(s, 13, row.extra)});
  return Finish(db, s, bound, result.rowId, result.error);
}

bool RowWriter::Run(const sqlite::Database& db, const DeviceReportRow& row, WriteResult& result) {
  std::optional<std::int64_t> recordId;
  if (row.record) {
    std::int64_t id = 0;
    if (!InsertRecord(db, *row.record, id, result.error)) return false;
    recordId = id;
  }
  sqlite::Statement& s = deviceReport_;
  const bool bound =
      AllBound({BindOptional(s, 1, row.origin.sessionId), s.BindInt(2, row.origin.handle),
                BindOptional(s, 3, recordId), s.BindInt(4, row.origin.atMs)});
  return Finish(db, s, bound, result.rowId, result.error);
}

bool RowWriter::Run(const sqlite::Database& db, const EventRow& row, WriteResult& result) {
  std::optional<std::int64_t> recordId;
  if (row.record) {
    std::int64_t id = 0;
    if (!InsertRecord(db, *row.record, id, result.error)) return false;
    recordId = id;
  }
  sqlite::Statement& s = event_;
  const bool bound = AllBound(
      {BindOptional(s, 1, row.origin.sessionId), s.BindInt(2, row.origin.handle),
       BindNarrow(s, 3, row.eventId), BindNarrow(s, 4, row.data), BindNarrow(s, 5, row.eventCode),
       BindNarrow(s, 6, row.extra), BindOptional(s, 7, recordId), s.BindInt(8, row.reserved1),
       s.BindInt(9, row.reserved2), s.BindInt(10, row.count), s.BindInt(11, row.origin.atMs)});
  return Finish(db, s, bound, result.rowId, result.error);
}

bool RowWriter::Run(const sqlite::Database& db, const DataFileRow& row, WriteResult& result) {
  sqlite::Statement& s = dataFile_;
  const bool bound = AllBound({BindOptional(s, 1, row.origin.sessionId),
                               s.BindInt(2, row.origin.handle), BindWide(s, 3, row.path),
                               s.BindText(4, StatusText(row.status)), BindOptional(s, 5, row.size),
                               row.sha256 ? s.BindText(6, *row.sha256) : s.BindNull(6),
                               s.BindInt(7, row.origin.atMs)});
  return Finish(db, s, bound, result.rowId, result.error);
}

bool RowWriter::Run(const sqlite::Database& db, const UploadRequest& row, WriteResult& result) {
  return InsertUpload(db, row, "no_session", result);
}

bool RowWriter::InsertUpload(const sqlite::Database& db, const UploadRequest& request,
                             const char* outcome, WriteResult& result) {
  sqlite::Statement& s = upload_;
  const bool bound =
      AllBound({BindOptional(s, 1, request.origin.sessionId), s.BindInt(2, request.origin.handle),
                s.BindInt(3, request.value), s.BindInt(4, request.origin.atMs),
                s.BindText(5, outcome), BindOptional(s, 6, result.batchId)});
  return Finish(db, s, bound, result.rowId, result.error);
}

}  // namespace gndd_store
