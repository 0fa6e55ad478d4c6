#include "schema.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "gndd_store/records.h"
#include "row_columns.h"

namespace gndd_store::schema {
namespace {

// One column a slot of the device record, in slot order.
#define GNDD_TEXT_SLOT(member, name) ",\n  " name
#define GNDD_INTEGER_SLOT(member, name, type) ",\n  " name " INTEGER NOT NULL"

// The device records' table, whose columns the slot table describes (record_columns.h).
constexpr char kDeviceRecordsTable[] = R"sql(CREATE TABLE device_records (
  id INTEGER PRIMARY KEY)sql" NUMORA_DEV_INFO_SLOTS(GNDD_TEXT_SLOT, GNDD_INTEGER_SLOT) R"sql(
);
)sql";

#undef GNDD_TEXT_SLOT
#undef GNDD_INTEGER_SLOT

constexpr char kVersion1Indexes[] =
    R"sql(CREATE INDEX device_reports_unposted ON device_reports(session_id) WHERE batch_id IS NULL;
CREATE INDEX events_unposted ON events(session_id) WHERE batch_id IS NULL;
CREATE INDEX data_files_unposted ON data_files(session_id) WHERE batch_id IS NULL;
)sql";

// Where the declarations of Row's table start: after its longest name and a space, unless
// the table says otherwise.
template <class Row>
constexpr std::size_t DeclaredAt() {
  if constexpr (requires { columns::Table<Row>::kDeclaredAt; }) {
    return columns::Table<Row>::kDeclaredAt;
  } else {
    std::size_t at = 0;
    columns::ForEachColumn<Row>(
        [&](const auto& column) { at = std::max(at, column.name.size() + 1); });
    return at;
  }
}

// "CREATE TABLE <name> (" and a line a column: its name, padded so that the declarations
// line up, and its declaration (row_columns.h).
template <class Row>
void AppendTable(std::string& sql) {
  constexpr std::size_t kAt = DeclaredAt<Row>();
  sql += "CREATE TABLE ";
  sql += columns::Table<Row>::kName;
  sql += " (";
  const char* separator = "\n  ";
  columns::ForEachColumn<Row>([&](const auto& column) {
    sql += std::exchange(separator, ",\n  ");
    sql += column.name;
    if (column.declared.empty()) return;
    sql.append(std::max(kAt, column.name.size() + 1) - column.name.size(), ' ');
    sql += column.declared;
  });
  sql += "\n);\n";
}

// The tables of version 1, as its stores hold them: their text must not change, since a
// store is told from another program's database by it. Made the first time it is needed;
// throws std::bad_alloc (a later call tries again).
const std::string& Version1Tables() {
  static const std::string tables = [] {
    std::string sql = "\n";
    AppendTable<SessionRow>(sql);
    AppendTable<BatchRow>(sql);
    sql += kDeviceRecordsTable;
    AppendTable<DeviceReportRow>(sql);
    AppendTable<EventRow>(sql);
    AppendTable<DataFileRow>(sql);
    AppendTable<UploadRow>(sql);
    sql += kVersion1Indexes;
    return sql;
  }();
  return tables;
}

// What version 2 adds. The id is drawn at random when a store is made (or taken up from
// version 1), and the store writes its row into the log again each time it opens the
// database and whenever the log starts over, so that a log always tells whose it is. Batch
// ids are taken from batch_numbering in a commit of their own before a batch file is
// written: whoever dies where, no two batch files get one id.
constexpr char kVersion2Tables[] = R"sql(
CREATE TABLE store_identity (
  id            TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  marked_at_ms  INTEGER NOT NULL
);
CREATE TABLE batch_numbering (
  next_batch_id INTEGER NOT NULL
);
)sql";

// What version 3 adds: what the disk budget dropped, counted (one row), and the posted rows
// of each batch found by their batch, so that a batch's rows go without a scan. Rows are
// written unposted, so the indexes cost nothing until a post marks them.
constexpr char kVersion3Tables[] = R"sql(
CREATE TABLE budget_drops (
  posted_rows   INTEGER NOT NULL,
  unposted_rows INTEGER NOT NULL,
  batch_files   INTEGER NOT NULL,
  episodes      INTEGER NOT NULL
);
CREATE INDEX device_reports_posted ON device_reports(batch_id) WHERE batch_id IS NOT NULL;
CREATE INDEX events_posted ON events(batch_id) WHERE batch_id IS NOT NULL;
CREATE INDEX data_files_posted ON data_files(batch_id) WHERE batch_id IS NOT NULL;
INSERT INTO budget_drops VALUES (0, 0, 0, 0);
)sql";

// An object of sqlite_schema, SQLite's own (sqlite_...) left out: statistics, sequences and
// the indexes of UNIQUE constraints come and go with SQLite's work, not with the store's.
struct SchemaObject {
  std::string type, name, table, sql;
  friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};
using Objects = std::vector<SchemaObject>;

constexpr char kObjects[] =
    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
    "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name, type";

bool ReadObjects(const sqlite::Database& db, Objects& objects, int& rc) {
  sqlite::Statement s;
  rc = s.Prepare(db, kObjects);
  if (rc != SQLITE_OK) return false;
  while ((rc = s.Step()) == SQLITE_ROW) {
    objects.push_back({s.ColumnBytes(0), s.ColumnBytes(1), s.ColumnBytes(2), s.ColumnBytes(3)});
  }
  return rc == SQLITE_DONE;
}

// The objects of each version, as SQLite keeps the statements above.
struct Expected {
  Objects version1, version2, version3;
  const Objects& Of(std::int64_t version) const {
    return version == 1 ? version1 : version == 2 ? version2 : version3;
  }
};

// Made in memory the first time it can be (running out of memory makes it fail, and a later
// call tries again); null until then. Never destroyed: late calls at exit may still read it.
const Expected* ExpectedObjects() {
  static std::mutex mutex;
  static const Expected* expected = nullptr;
  std::lock_guard lock(mutex);
  if (expected != nullptr) return expected;
  try {
    Expected made;
    sqlite::Database db;
    int rc = SQLITE_OK;
    if (db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY) == SQLITE_OK &&
        db.Execute(Version1Tables().c_str()) == SQLITE_OK && ReadObjects(db, made.version1, rc) &&
        db.Execute(kVersion2Tables) == SQLITE_OK && ReadObjects(db, made.version2, rc) &&
        db.Execute(kVersion3Tables) == SQLITE_OK && ReadObjects(db, made.version3, rc)) {
      expected = new Expected(std::move(made));
    }
  } catch (const std::bad_alloc&) {
  }
  return expected;
}

// The first difference between what `found` holds and `wanted`, as a reason; empty if none.
// What is another program's is named before what is missing.
std::string Difference(const Objects& found, const Objects& wanted) {
  const auto named = [](const Objects& in, const SchemaObject& object) {
    return std::find_if(in.begin(), in.end(), [&](const SchemaObject& o) {
      return o.name == object.name && o.type == object.type;
    });
  };
  for (const SchemaObject& object : found) {
    if (named(wanted, object) == wanted.end()) {
      return "it holds " + object.type + " " + object.name + ", which the store does not make";
    }
  }
  for (const SchemaObject& object : wanted) {
    const auto same = named(found, object);
    if (same == found.end()) return "it has no " + object.type + " " + object.name;
    if (!(*same == object)) return "its " + object.type + " " + object.name + " is not the store's";
  }
  return {};
}

std::string VersionText(std::int64_t version) {
  return "the store has schema version " + std::to_string(version) + "; this library writes " +
         std::to_string(kVersion);
}

bool QueryIntNoting(const sqlite::Database& db, const char* sql, std::int64_t& value, int& rc) {
  sqlite::Statement s;
  rc = s.Prepare(db, sql);
  if (rc != SQLITE_OK) return false;
  rc = s.Step();
  if (rc != SQLITE_ROW) return false;
  value = s.ColumnInt(0);
  return true;
}

bool Classify(const sqlite::Database& db, SchemaView& view, int& rc) {
  Objects objects;
  if (!QueryIntNoting(db, "PRAGMA user_version", view.version, rc) ||
      !QueryIntNoting(db, "PRAGMA page_count", view.pageCount, rc) ||
      !ReadObjects(db, objects, rc)) {
    return false;
  }
  const Expected& expected = *ExpectedObjects();
  if (view.version == 0 && objects.empty()) {
    view.kind = SchemaView::Kind::kEmpty;
    return true;
  }
  if (view.version > kVersion) {
    view.kind = SchemaView::Kind::kLater;
    view.problem = VersionText(view.version);
    return true;
  }
  if (view.version < 1) {
    view.kind = SchemaView::Kind::kOther;
    view.problem = "it is not this store's: " + Difference(objects, expected.Of(kVersion)) +
                   " (schema version " + std::to_string(view.version) + ")";
    return true;
  }
  const std::string difference = Difference(objects, expected.Of(view.version));
  if (!difference.empty()) {
    view.kind = SchemaView::Kind::kOther;
    view.problem = "it is not this store's: " + difference;
    return true;
  }
  view.kind = SchemaView::Kind::kOurs;
  if (view.version >= 2) {
    sqlite::Statement s;
    rc = s.Prepare(db, "SELECT id FROM store_identity");
    if (rc != SQLITE_OK) return false;
    rc = s.Step();
    if (rc == SQLITE_ROW) view.storeId = s.ColumnBytes(0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
  }
  rc = SQLITE_OK;
  return true;
}

}  // namespace

bool Read(const sqlite::Database& db, SchemaView& view, std::string& reason, int& rc) {
  view = SchemaView{};
  if (ExpectedObjects() == nullptr) {
    rc = SQLITE_NOMEM;
    reason = "cannot describe the store's tables: out of memory";
    return false;
  }
  // One read transaction: what is read together was committed together. Inside a
  // transaction the caller opened, it is that one's.
  std::optional<sqlite::Transaction> snapshot;
  if (sqlite3_get_autocommit(db.get()) != 0) {
    snapshot.emplace(db, sqlite::Transaction::Lock::kDeferred);
    if ((rc = snapshot->beginResult()) != SQLITE_OK) {
      reason = "cannot read the store's tables: " + db.ErrorMessage();
      return false;
    }
  }
  const bool ok = Classify(db, view, rc);
  if (!ok) reason = "cannot read the store's tables: " + db.ErrorMessage();
  if (snapshot) snapshot->Commit();
  return ok;
}

bool Create(sqlite::Database& db, const std::string& storeId, std::int64_t nowMs,
            std::string& reason) {
  if (db.Execute(Version1Tables().c_str()) != SQLITE_OK) {
    reason = "cannot create the store's tables: " + db.ErrorMessage();
    return false;
  }
  return Migrate(db, storeId, nowMs, reason);
}

bool Migrate(sqlite::Database& db, const std::string& storeId, std::int64_t nowMs,
             std::string& reason) {
  std::int64_t version = 0, hasCounter = 0, hasDrops = 0;
  int rc = SQLITE_OK;
  bool ok = QueryIntNoting(db, "PRAGMA user_version", version, rc) &&
            QueryIntNoting(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'batch_numbering'",
                           hasCounter, rc) &&
            QueryIntNoting(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'budget_drops'",
                           hasDrops, rc);
  if (ok && hasCounter == 0) {
    ok = db.Execute(kVersion2Tables) == SQLITE_OK &&
         db.Execute(
             "INSERT INTO batch_numbering (next_batch_id) "
             "SELECT coalesce(max(id), 0) + 1 FROM batches") == SQLITE_OK;
    // A store of version 2 has its id already; a new one or one of version 1 gets one.
    sqlite::Statement identity;
    ok = ok &&
         identity.Prepare(db,
                          "INSERT INTO store_identity (id, created_at_ms, marked_at_ms) "
                          "VALUES (?1, ?2, ?2)") == SQLITE_OK &&
         identity.BindText(1, storeId) == SQLITE_OK && identity.BindInt(2, nowMs) == SQLITE_OK &&
         identity.Step() == SQLITE_DONE;
  }
  ok = ok && (hasDrops != 0 || db.Execute(kVersion3Tables) == SQLITE_OK) &&
       db.Execute("PRAGMA user_version = 3") == SQLITE_OK;
  if (!ok) reason = "cannot take the store up to version 3: " + db.ErrorMessage();
  return ok;
}

bool Check(const sqlite::Database& db, std::string& reason) {
  SchemaView view;
  int rc = SQLITE_OK;
  if (!Read(db, view, reason, rc)) return false;
  if (view.kind == SchemaView::Kind::kOurs) return true;
  reason = view.kind == SchemaView::Kind::kEmpty ? "it holds no store yet" : view.problem;
  return false;
}

}  // namespace gndd_store::schema
