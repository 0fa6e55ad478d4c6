// A store that release 1.0.0 made is this library's: it is taken up, keeps every row it held,
// and new rows join it. The store tells its own databases from other programs' by the exact
// text of their tables, so that text is written out here as 1.0.0 made it, not taken from
// the library: a change to how the library spells its version-1 tables fails this test
// instead of refusing every host's store after an update.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

constexpr char kTablesOfRelease100[] = R"sql(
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
  id INTEGER PRIMARY KEY,
  imei,
  platform_code INTEGER NOT NULL,
  reserved1 INTEGER NOT NULL,
  detail13,
  detail2,
  detail20,
  detail5,
  detail5_again,
  detail4,
  device_flag INTEGER NOT NULL,
  spare_text,
  mac_text,
  reserved2 INTEGER NOT NULL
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

// What a 1.0.0 host left in it: a session with a phone, one posted event and one not yet
// posted.
constexpr char kRowsOfRelease100[] = R"sql(
INSERT INTO sessions VALUES (1, 7, 4242, 1766500000000, '/data/', 0, '0011223344556677',
                             '5.2.0.1', 0, 0, NULL, 'en', 0, '');
INSERT INTO device_records VALUES (1, '356938035643809', 4, 0, 'd13', 'd2', 'd20', 'd5', 'd5',
                                   'd4', 2, '', 'AA:BB:CC:DD:EE:FF', 0);
INSERT INTO batches VALUES (1, 1, 'batch-00000001-00112233445566aa.ndjson', 1, 1766500001000);
INSERT INTO events VALUES (1, 1, 7, 'posted', NULL, '', NULL, 1, 0, 0, 1, 1766500000500, 1);
INSERT INTO events VALUES (2, 1, 7, 'unposted', NULL, '', NULL, 1, 0, 0, 1, 1766500002000, NULL);
INSERT INTO uploads VALUES (1, 1, 7, 3, 1766500001000, 'posted', 1);
)sql";

std::int64_t UserVersion(const fs::path& database) {
  sqlite3* db = nullptr;
  std::int64_t version = -1;
  if (sqlite3_open_v2(Utf8Path(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      version = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return version;
}

TEST(OlderStore, AStoreOfRelease100IsTakenUpWithEveryRowItHeld) {
  TempDir dir;
  const fs::path database = gndd_store::DatabasePath(dir.path());
  const std::string made =
      std::string("PRAGMA journal_mode = WAL;") + kTablesOfRelease100 + kRowsOfRelease100;
  MakeDatabase(database, made.c_str());

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u) << diagnostics.Joined();
  RecordFixture phone("356938035643809");
  ASSERT_EQ(gndd::EventCount(handle, "new", nullptr, phone.get(), 0, "", 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 3), 0) << diagnostics.Joined();

  auto reader = ReadStore(dir.path());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->IntegrityCheck(), "ok");
  EXPECT_TRUE(reader->StoreId().has_value()) << "an id drawn when it was taken up";
  const auto sessions = reader->Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].id, 1);
  EXPECT_EQ(sessions[0].handle, 7u);
  EXPECT_EQ(sessions[1].handle, handle);

  // The old rows as they were, the old session's unposted event still waiting for its own
  // session's upload; the new event posted by this session's upload, in batch 2.
  const auto events = reader->Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].eventId, "posted");
  EXPECT_EQ(events[0].batchId, 1);
  EXPECT_EQ(events[1].eventId, "unposted");
  EXPECT_EQ(events[1].batchId, std::nullopt);
  ASSERT_TRUE(events[1].record.has_value());
  EXPECT_EQ(events[1].record->imei, "356938035643809");
  EXPECT_EQ(events[2].eventId, "new");
  EXPECT_EQ(events[2].batchId, 2);
  reader.reset();
  EXPECT_EQ(UserVersion(database), 3);
  EXPECT_EQ(diagnostics.Joined().find("not this store's"), std::string::npos)
      << diagnostics.Joined();
}

}  // namespace
