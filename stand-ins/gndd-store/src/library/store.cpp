#include "store.h"

#include <utility>

#include "../common/schema.h"
#include "diagnostics.h"
#include "gndd_store/layout.h"
#include "writer_control.h"

namespace gndd_store {
namespace {

// Another process holding the write lock makes a commit wait this long before failing.
constexpr int kBusyTimeoutMs = 10'000;

constexpr char kReplaced[] =
    "the database was removed or replaced since the store opened it; nothing more is "
    "recorded until Init opens it anew";

bool SetPragmas(sqlite::Database& db, std::string& reason) {
  sqlite::Statement journal;
  if (journal.Prepare(db, "PRAGMA journal_mode = WAL") != SQLITE_OK ||
      journal.Step() != SQLITE_ROW) {
    reason = "cannot open the store: " + db.ErrorMessage();
    return false;
  }
  if (journal.ColumnBytes(0) != "wal") {
    reason = "the store cannot use a write-ahead log here";
    return false;
  }
  // NORMAL in WAL mode: a committed transaction survives a crash of the process; a crash of
  // the whole system may lose the commits since the last checkpoint, never the database.
  if (db.Execute("PRAGMA synchronous = NORMAL") != SQLITE_OK ||
      db.Execute("PRAGMA foreign_keys = ON") != SQLITE_OK) {
    reason = "cannot configure the store: " + db.ErrorMessage();
    return false;
  }
  return true;
}

// Why `path` cannot be what the store expects there, or empty when it can (or is missing).
std::string KindProblem(const std::string& path, platform::EntryKind expected, const char* what) {
  std::string error;
  const platform::EntryKind kind = platform::KindOf(path, error);
  if (kind == platform::EntryKind::kMissing || kind == expected) return {};
  if (kind == platform::EntryKind::kSymlink) {
    return std::string(what) + " is a symbolic link, which the store does not follow";
  }
  if (kind == platform::EntryKind::kError) return std::string(what) + ": " + error;
  return std::string(what) +
         (expected == platform::EntryKind::kFile ? " is not a file" : " is not a directory");
}

// Steps a prepared statement without parameters and leaves it ready for the next time.
int Run(sqlite::Statement& statement) {
  const int rc = statement.Step();
  statement.Reset();
  return rc;
}

}  // namespace

Store::Store(std::string dataDir)
    : dataDir_(std::move(dataDir)),
      databasePath_(dataDir_ + "/" + kDatabaseFileName),
      outboxPath_(dataDir_ + "/" + kOutboxDirName),
      poster_(outbox_, outboxPath_) {}

Store::~Store() = default;

std::unique_ptr<Store> Store::Open(const std::string& dataDir, std::string& reason) {
  std::unique_ptr<Store> store(new Store(dataDir));
  if (store->Initialise(reason)) return store;
  // Leave nothing behind of a store that never came to be.
  store->db_.Close();
  if (store->createdDatabase_) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      platform::RemoveFile(store->databasePath_ + suffix);
    }
  }
  for (const std::string& path : store->createdCompanions_) platform::RemoveFile(path);
  return nullptr;
}

bool Store::Initialise(std::string& reason) {
  std::string error;
  if (platform::KindOf(dataDir_, error) == platform::EntryKind::kMissing) {
    reason = "the data directory does not exist";
    return false;
  }
  reason = KindProblem(dataDir_, platform::EntryKind::kDirectory, "the data directory");
  if (!reason.empty()) return false;
  if (!platform::IsWritableDirectory(dataDir_)) {
    reason = "the data directory is not writable";
    return false;
  }
  if (!OpenDatabase(reason)) return false;
  if (!OpenOutbox(reason) || !PrepareTransactions(reason) || !rows_.Prepare(db_, reason) ||
      !poster_.Prepare(db_, reason)) {
    return false;
  }
  std::vector<std::string> notes;
  if (!poster_.Recover(db_, notes, reason)) {
    reason = outboxPath_ + ": " + reason;
    return false;
  }
  for (const std::string& note : notes) Diagnose({outboxPath_, ": ", note});
  createdDatabase_ = false;
  createdCompanions_.clear();
  return true;
}

bool Store::OpenDatabase(std::string& reason) {
  if (std::string problem = KindProblem(databasePath_, platform::EntryKind::kFile, "the database");
      !problem.empty()) {
    reason = databasePath_ + ": " + problem;
    return false;
  }
  std::string error;
  if (!platform::IdentityOf(databasePath_)) {
    if (!platform::CreateOwnerOnlyFile(databasePath_, error)) {
      reason = "the data directory is not writable: cannot create " + databasePath_ + ": " + error;
      return false;
    }
    createdDatabase_ = true;
  }
  if (!platform::CreateDatabaseCompanions(databasePath_, createdCompanions_, error)) {
    reason = "the data directory is not writable: cannot create the database's log: " + error;
    return false;
  }
  if (db_.Open(databasePath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX) !=
      SQLITE_OK) {
    reason = "cannot open the store " + databasePath_ + ": " + db_.ErrorMessage();
    return false;
  }
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
  identity_ = platform::IdentityOf(databasePath_);
  // A file this process may not write is opened for reading only; the store refuses it,
  // rather than failing every call.
  if (sqlite3_db_readonly(db_.get(), "main") != 0) {
    reason = databasePath_ + ": the database is not writable";
    return false;
  }
  // Whether the file is ours to write is settled before anything changes it.
  if (!schema::Inspect(db_, reason) || !SetPragmas(db_, reason) ||
      !schema::CreateOrCheck(db_, reason)) {
    reason = databasePath_ + ": " + reason;
    return false;
  }
  return true;
}

bool Store::OpenOutbox(std::string& reason) {
  if (std::string problem = KindProblem(outboxPath_, platform::EntryKind::kDirectory, "the outbox");
      !problem.empty()) {
    reason = outboxPath_ + ": " + problem;
    return false;
  }
  std::string error;
  if (!platform::IdentityOf(outboxPath_) &&
      !platform::CreateOwnerOnlyDirectory(outboxPath_, error)) {
    reason = "the data directory is not writable: cannot create " + outboxPath_ + ": " + error;
    return false;
  }
  outbox_ = platform::Directory::Open(outboxPath_, error);
  if (!outbox_.valid()) {
    reason = outboxPath_ + ": " + error;
    return false;
  }
  return true;
}

bool Store::PrepareTransactions(std::string& reason) {
  const std::pair<sqlite::Statement*, const char*> statements[] = {
      {&begin_, "BEGIN IMMEDIATE"}, {&commit_, "COMMIT"}, {&rollback_, "ROLLBACK"}};
  for (const auto& [statement, sql] : statements) {
    if (statement->Prepare(db_, sql) != SQLITE_OK) {
      reason = "cannot prepare the store's statements: " + db_.ErrorMessage();
      return false;
    }
  }
  return true;
}

WriteResult Store::Submit(WriteRequest request) noexcept {
  Call call(std::move(request));
  commits_.Submit(call, *this);
  return std::move(call.result);
}

bool Store::IsCurrent() const {
  return !replaced_.load() && identity_ && platform::IdentityOf(databasePath_) == identity_;
}

void Store::CheckpointIfIdle() noexcept {
  commits_.RunIfIdle([this] {
    sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  });
}

void Store::Fail(const Calls& calls, const ErrorText& error) noexcept {
  for (Call& call : calls) {
    call.result.committed = false;
    call.result.error = error;
  }
}

void Store::CommitGroup(const Calls& group, bool post) noexcept {
  ErrorText error;
  if (replaced_.load()) {
    error.Set(kReplaced);
    Fail(group, error);
    return;
  }
  if (post) {
    Call& call = group.front();
    try {
      poster_.Post(db_, rows_, std::get<UploadRow>(call.request), call.result);
    } catch (...) {
      if (!sqlite3_get_autocommit(db_.get())) Run(rollback_);
      call.result.committed = false;
      call.result.error.Set("out of memory");
    }
    if (call.result.committed) WriterControl::Instance().Committed(1);
  } else if (CommitRows(group, error)) {
    for (Call& call : group) call.result.committed = true;
    WriterControl::Instance().Committed(group.size());
  } else if (group.size() > 1) {
    // One bad row must not take the others with it: each on its own.
    for (Call& call : group) {
      const Calls alone(call, 1);
      ErrorText own;
      if (CommitRows(alone, own)) {
        call.result.committed = true;
        WriterControl::Instance().Committed(1);
      } else {
        Fail(alone, own);
      }
    }
  } else {
    Fail(group, error);
  }
  // A row counts as recorded only if it is in the file at the store's path.
  if (!IsCurrent()) {
    replaced_.store(true);
    error.Set(kReplaced);
    Fail(group, error);
  }
}

bool Store::CommitRows(const Calls& calls, ErrorText& error) {
  // A failure that left a transaction open (a rollback that failed too) would block every
  // later one.
  if (!sqlite3_get_autocommit(db_.get())) Run(rollback_);
  try {
    if (RowWriter::IsSingleStatement(calls)) return rows_.InsertGroup(db_, calls, error);
    if (Run(begin_) != SQLITE_DONE) {
      error.Set({"cannot lock the store: ", db_.ErrorText()});
      return false;
    }
    if (rows_.InsertGroup(db_, calls, error)) {
      if (Run(commit_) == SQLITE_DONE) return true;
      error.Set({"cannot commit: ", db_.ErrorText()});
    }
  } catch (...) {
    error.Set("out of memory");
  }
  if (!sqlite3_get_autocommit(db_.get())) Run(rollback_);
  return false;
}

}  // namespace gndd_store
