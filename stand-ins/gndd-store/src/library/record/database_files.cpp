#include "database_files.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "../../common/read_only_open.h"
#include "../../common/schema.h"
#include "../../common/utf8_path.h"

namespace gndd_store {
namespace {

using Kind = DatabaseVerdict::Kind;
using schema::SchemaView;

// A read of the database that waits for another process's lock waits this long at most.
constexpr int kBusyMs = 10'000;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

DatabaseVerdict Verdict(Kind kind, std::string reason = {}, std::int64_t version = 0) {
  return {kind, std::move(reason), version, std::nullopt};
}

// What a view of the database read, or why it could not be read.
struct View {
  bool read = false;
  SchemaView schema;
  std::string reason;
  int rc = SQLITE_OK;
};

View ReadView(const sqlite::Database& db) {
  View view;
  view.read = schema::Read(db, view.schema, view.reason, view.rc);
  return view;
}

// The database through its log, compared with the file alone (`file`, which was read and
// is this store's or empty).
DatabaseVerdict WithLog(const View& file, const View& log) {
  if (!log.read) {
    if (sqlite::IsDamage(log.rc))
      return Verdict(Kind::kDamaged, "its log does not fit it: " + log.reason);
    return Verdict(Kind::kRefused, log.reason);
  }
  const SchemaView& f = file.schema;
  const SchemaView& l = log.schema;
  const bool fileIsOurs = f.kind == SchemaView::Kind::kOurs;
  switch (l.kind) {
    case SchemaView::Kind::kLater:
      return Verdict(Kind::kRefused, l.problem + " (in its log)");
    case SchemaView::Kind::kOther:
      if (!fileIsOurs) return Verdict(Kind::kRefused, l.problem + " (in its log)");
      return Verdict(Kind::kDamaged, "its log holds another database: " + l.problem);
    case SchemaView::Kind::kEmpty:
      if (!fileIsOurs) return Verdict(Kind::kEmpty);
      return Verdict(Kind::kDamaged, "its log holds another database: one without tables");
    case SchemaView::Kind::kOurs:
      break;
  }
  if (fileIsOurs) {
    // The store writes its id into the log each time it opens the database and when the
    // log starts over: a log that reads another id, or none, is another store's. Nor does a
    // store ever get shorter.
    if (f.storeId && l.storeId != f.storeId) {
      return Verdict(Kind::kDamaged, "its log (-wal) belongs to another store: it reads store " +
                                         l.storeId.value_or("(none)") + ", the file store " +
                                         *f.storeId);
    }
    if (l.pageCount < f.pageCount) {
      return Verdict(Kind::kDamaged, "its log (-wal) belongs to another database: it would cut " +
                                         std::to_string(f.pageCount) + " pages to " +
                                         std::to_string(l.pageCount));
    }
  }
  return Verdict(Kind::kOurs, {}, l.version);
}

std::string AsideName(const std::string& databasePath, int attempt) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const year_month_day date{floor<days>(now)};
  const hh_mm_ss time{now - floor<days>(now)};
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string name = databasePath + ".damaged-" + stamp;
  if (attempt > 1) name.append("-").append(std::to_string(attempt));
  return name;
}

bool Exists(const std::string& path) {
  std::string ignored;
  return platform::KindOf(path, ignored) != platform::EntryKind::kMissing;
}

// Removes the private file of a store that was being made, with what SQLite kept beside it.
void RemoveMadeFiles(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) platform::RemoveFile(path + suffix);
}

}  // namespace

std::string NewStoreId() {
  char id[40];
  std::snprintf(id, sizeof id, "%016" PRIx64 "%016" PRIx64, platform::UniqueNumber(),
                platform::UniqueNumber());
  return id;
}

DatabaseVerdict InspectDatabase(const std::string& databasePath) {
  const std::optional<platform::FileIdentity> identity = platform::IdentityOf(databasePath);
  if (!identity) return Verdict(Kind::kMissing);
  DatabaseVerdict verdict = [&] {
    const std::filesystem::path database = PathFromUtf8(databasePath);
    const sqlite::Companions beside = sqlite::LookBeside(database);
    if (!beside.problem.empty()) return Verdict(Kind::kRefused, beside.problem);
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(database, ec);
    if (ec) return Verdict(Kind::kRefused, "cannot look at it: " + ec.message());
    if (bytes == 0) {
      // SQLite would remove a log beside an empty file as stale: it is kept aside instead.
      if (!beside.LogHasFrames()) return Verdict(Kind::kEmpty);
      return Verdict(Kind::kDamaged, "the file is empty, but its log holds " +
                                         std::to_string(beside.walBytes) + " bytes");
    }

    sqlite::Database fileOnly;
    View file;
    if (sqlite::OpenFileOnly(fileOnly, database) != SQLITE_OK) {
      file.rc = SQLITE_CANTOPEN;
      file.reason = fileOnly.ErrorMessage();
    } else {
      file = ReadView(fileOnly);
    }
    fileOnly.Close();
    if (!file.read && (file.rc & 0xFF) == SQLITE_NOTADB) {
      return Verdict(Kind::kRefused, "it is not a database (" + file.reason + ")");
    }
    if (!file.read && !sqlite::IsDamage(file.rc)) return Verdict(Kind::kRefused, file.reason);
    if (file.read && (file.schema.kind == SchemaView::Kind::kLater ||
                      file.schema.kind == SchemaView::Kind::kOther)) {
      return Verdict(Kind::kRefused, file.schema.problem);
    }

    if (beside.LogHasFrames()) {
      sqlite::ReadOnlyDatabase throughLog;
      View log;
      if (!throughLog.Open(database, kBusyMs, log.reason)) {
        log.rc = sqlite3_extended_errcode(throughLog.db().get());
        if (throughLog.db().get() == nullptr) log.rc = SQLITE_CANTOPEN;
      } else {
        log = ReadView(throughLog.db());
      }
      // Pages of the file that SQLite cannot read may be newer in the log, which SQLite
      // reads instead: then the log says whose the store is, and the check of the whole
      // (integrity_probe.h) whether it is whole.
      if (!file.read) {
        if (log.read && log.schema.kind == SchemaView::Kind::kOurs) {
          return Verdict(Kind::kOurs, {}, log.schema.version);
        }
        return Verdict(Kind::kDamaged, file.reason);
      }
      return WithLog(file, log);
    }
    // A database (its header says so) at the store's path that SQLite cannot read.
    if (!file.read) return Verdict(Kind::kDamaged, file.reason);
    if (file.schema.kind == SchemaView::Kind::kEmpty) return Verdict(Kind::kEmpty);
    return Verdict(Kind::kOurs, {}, file.schema.version);
  }();
  verdict.identity = identity;
  return verdict;
}

bool CreateDatabase(const std::string& databasePath, bool& taken, std::string& reason) {
  taken = false;
  char unique[24];
  std::snprintf(unique, sizeof unique, "%016" PRIx64, platform::UniqueNumber());
  const std::size_t slash = databasePath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : databasePath.substr(0, slash + 1);
  const std::string name = databasePath.substr(folder.size());
  // A name no other process uses: until it is renamed, nobody else opens it.
  const std::string made = folder + "." + name + "-" + unique + ".tmp";
  std::string error;
  std::vector<std::string> companions;
  if (!platform::CreateOwnerOnlyFile(made, error) ||
      !platform::CreateDatabaseCompanions(made, companions, error)) {
    RemoveMadeFiles(made);
    reason = "the data directory is not writable: cannot create " + made + ": " + error;
    return false;
  }
  bool ok = false;
  {
    sqlite::Database db;
    // Made in rollback mode, so that every table is in the file itself when it is renamed;
    // WAL mode is set last. Incremental vacuum before the first table, outside a transaction
    // (SQLite ignores it inside one): freed pages can go back to the system, so that the
    // disk budget can shrink the file.
    const auto why = [&] {
      if (reason.empty()) reason = "cannot make the store: " + db.ErrorMessage();
    };
    ok = db.Open(PathFromUtf8(made), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW) == SQLITE_OK &&
         db.Execute("PRAGMA auto_vacuum = INCREMENTAL") == SQLITE_OK;
    if (ok) {
      sqlite::Transaction transaction(db);
      ok = transaction.began() && schema::Create(db, NewStoreId(), NowMs(), reason) &&
           transaction.Commit();
      if (!ok) why();  // before the rollback replaces the connection's error
    }
    if (ok) {
      sqlite::Statement journal;
      ok = journal.Prepare(db, "PRAGMA journal_mode = WAL") == SQLITE_OK &&
           journal.Step() == SQLITE_ROW && journal.ColumnBytes(0) == "wal";
    }
    if (!ok) why();
  }
  // Closed: the log SQLite opened for the last step is empty and gone.
  if (ok && Exists(made + "-wal")) {
    std::error_code ec;
    if (std::filesystem::file_size(PathFromUtf8(made + "-wal"), ec) > 0 || ec) {
      ok = false;
      reason = "cannot make the store: its log was not taken into the file";
    }
  }
  if (ok) {
    switch (platform::RenameWithoutReplacing(made, databasePath, error)) {
      case platform::RenameResult::kDone:
        break;
      case platform::RenameResult::kTaken:
        taken = true;
        break;
      case platform::RenameResult::kSourceMissing:
      case platform::RenameResult::kFailed:
        ok = false;
        reason = "cannot put the new store in place: " + databasePath + ": " + error;
        break;
    }
  }
  RemoveMadeFiles(made);
  return ok;
}

bool SetDatabaseAside(const std::string& databasePath, const platform::FileIdentity& identity,
                      std::string& aside, std::string& reason) {
  int attempt = 1;
  for (aside = AsideName(databasePath, attempt);
       Exists(aside) || Exists(aside + "-wal") || Exists(aside + "-shm");) {
    aside = AsideName(databasePath, ++attempt);
  }
  if (platform::IdentityOf(databasePath) != identity) {
    reason = "the database was replaced meanwhile";
    return false;
  }
  std::string error;
  const auto move = [&](const std::string& from, const std::string& to) {
    const platform::RenameResult result = platform::RenameWithoutReplacing(from, to, error);
    if (result == platform::RenameResult::kTaken) error = to + " exists";
    return result;
  };
  const char* suffixes[] = {"-wal", "-shm"};
  std::vector<const char*> moved;
  bool ok = true;
  for (const char* suffix : suffixes) {
    const platform::RenameResult result = move(databasePath + suffix, aside + suffix);
    if (result == platform::RenameResult::kDone) moved.push_back(suffix);
    ok =
        result == platform::RenameResult::kDone || result == platform::RenameResult::kSourceMissing;
    if (!ok) break;
  }
  ok = ok && move(databasePath, aside) == platform::RenameResult::kDone;
  if (ok) return true;
  reason = "it could not be kept aside: " + error;
  std::string ignored;
  for (const char* suffix : moved) {
    platform::RenameWithoutReplacing(aside + suffix, databasePath + suffix, ignored);
  }
  return false;
}

}  // namespace gndd_store
