#include "schema.h"

#include "gndd_store/records.h"

namespace gndd_store::schema {
namespace {

// One column a slot of the device record, in slot order.
#define GNDD_TEXT_SLOT(member, name) ",\n  " name
#define GNDD_INTEGER_SLOT(member, name, type) ",\n  " name " INTEGER NOT NULL"

// Text columns have no declared type: each value keeps its own class (TEXT for well-formed
// text, BLOB for exact bytes; see stored_text.h). Rows with no session (handle 0 or a
// handle this process never issued) keep the handle they came with and a NULL session_id.
constexpr char kCreate[] = R"sql(
CREATE TABLE sessions (
  id                  INTEGER PRIMARY KEY,
  handle              INTEGER NOT NULL,
  process_id          INTEGER NOT NULL,
  opened_at_ms        INTEGER NOT NULL,
  data_dir            NOT NULL,
  init_param          INTEGER NOT NULL,
  app_key_fingerprint TEXT NOT NULL,
  version,
  tick_count          INTEGER NOT NULL,
  reserved            INTEGER NOT NULL,
  channel_id,
  language,
  level               INTEGER NOT NULL,
  extra
);
CREATE TABLE batches (
  id           INTEGER PRIMARY KEY,
  session_id   INTEGER NOT NULL REFERENCES sessions(id),
  file_name    TEXT NOT NULL UNIQUE,
  row_count    INTEGER NOT NULL,
  created_at_ms INTEGER NOT NULL
);
CREATE TABLE device_records (
  id INTEGER PRIMARY KEY)sql" NUMORA_DEV_INFO_SLOTS(GNDD_TEXT_SLOT, GNDD_INTEGER_SLOT) R"sql(
);
CREATE TABLE device_reports (
  id             INTEGER PRIMARY KEY,
  session_id     INTEGER REFERENCES sessions(id),
  handle         INTEGER NOT NULL,
  record_id      INTEGER REFERENCES device_records(id),
  received_at_ms INTEGER NOT NULL,
  batch_id       INTEGER REFERENCES batches(id)
);
CREATE TABLE events (
  id             INTEGER PRIMARY KEY,
  session_id     INTEGER REFERENCES sessions(id),
  handle         INTEGER NOT NULL,
  event_id,
  data,
  event_code,
  extra,
  record_id      INTEGER REFERENCES device_records(id),
  reserved1      INTEGER NOT NULL,
  reserved2      INTEGER NOT NULL,
  count          INTEGER NOT NULL,
  received_at_ms INTEGER NOT NULL,
  batch_id       INTEGER REFERENCES batches(id)
);
CREATE TABLE data_files (
  id             INTEGER PRIMARY KEY,
  session_id     INTEGER REFERENCES sessions(id),
  handle         INTEGER NOT NULL,
  path,
  status         TEXT NOT NULL CHECK (status IN ('present', 'missing', 'unreadable')),
  size           INTEGER,
  sha256         TEXT,
  received_at_ms INTEGER NOT NULL,
  batch_id       INTEGER REFERENCES batches(id)
);
CREATE TABLE uploads (
  id              INTEGER PRIMARY KEY,
  session_id      INTEGER REFERENCES sessions(id),
  handle          INTEGER NOT NULL,
  value           INTEGER NOT NULL,
  requested_at_ms INTEGER NOT NULL,
  outcome         TEXT NOT NULL CHECK (outcome IN ('posted', 'empty', 'no_session', 'failed')),
  batch_id        INTEGER REFERENCES batches(id)
);
CREATE INDEX device_reports_unposted ON device_reports(session_id) WHERE batch_id IS NULL;
CREATE INDEX events_unposted ON events(session_id) WHERE batch_id IS NULL;
CREATE INDEX data_files_unposted ON data_files(session_id) WHERE batch_id IS NULL;
PRAGMA user_version = 1;
)sql";

#undef GNDD_TEXT_SLOT
#undef GNDD_INTEGER_SLOT

bool ReadVersion(const sqlite::Database& db, std::int64_t& version, std::string& reason) {
  if (sqlite::QueryInt(db, "PRAGMA user_version", version)) return true;
  reason = "cannot read the store's version: " + db.ErrorMessage();
  return false;
}

bool IsEmpty(const sqlite::Database& db, bool& empty, std::string& reason) {
  std::int64_t tables = 0;
  if (!sqlite::QueryInt(db, "SELECT count(*) FROM sqlite_schema", tables)) {
    reason = "cannot read the store's tables: " + db.ErrorMessage();
    return false;
  }
  empty = tables == 0;
  return true;
}

bool VersionMatches(std::int64_t version, std::string& reason) {
  if (version == kVersion) return true;
  reason = "the store has schema version " + std::to_string(version) + "; this library writes " +
           std::to_string(kVersion);
  return false;
}

}  // namespace

bool Inspect(const sqlite::Database& db, std::string& reason) {
  std::int64_t version = 0;
  bool empty = false;
  if (!ReadVersion(db, version, reason) || !IsEmpty(db, empty, reason)) return false;
  return (empty && version == 0) || VersionMatches(version, reason);
}

bool CreateOrCheck(sqlite::Database& db, std::string& reason) {
  // IMMEDIATE: two processes opening a new store at once must not both create it.
  if (db.Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    reason = "cannot lock the store: " + db.ErrorMessage();
    return false;
  }
  std::int64_t version = 0;
  bool empty = false;
  bool ok = ReadVersion(db, version, reason) && IsEmpty(db, empty, reason);
  if (ok && empty && version == 0) {
    ok = db.Execute(kCreate) == SQLITE_OK;
    if (!ok) reason = "cannot create the store's tables: " + db.ErrorMessage();
  } else if (ok) {
    ok = VersionMatches(version, reason);
  }
  if (!ok) {
    db.Execute("ROLLBACK");
    return false;
  }
  if (db.Execute("COMMIT") != SQLITE_OK) {
    reason = "cannot commit the store's tables: " + db.ErrorMessage();
    db.Execute("ROLLBACK");
    return false;
  }
  return true;
}

bool Check(const sqlite::Database& db, std::string& reason) {
  std::int64_t version = 0;
  return ReadVersion(db, version, reason) && VersionMatches(version, reason);
}

}  // namespace gndd_store::schema
