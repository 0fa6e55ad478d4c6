#include "store.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "../common/schema.h"
#include "diagnostics.h"
#include "gndd_store/layout.h"
#include "writer_control.h"

namespace gndd_store {
namespace {

// Another process holding the write lock makes a commit wait this long before failing.
constexpr int kBusyTimeoutMs = 10'000;

bool SetPragmas(sqlite::Database& db, std::string& reason) {
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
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
  // NORMAL in WAL mode: a committed transaction survives a crash of the process; only a
  // crash of the whole system may lose the last commits, never the database.
  if (db.Execute("PRAGMA synchronous = NORMAL") != SQLITE_OK ||
      db.Execute("PRAGMA foreign_keys = ON") != SQLITE_OK) {
    reason = "cannot configure the store: " + db.ErrorMessage();
    return false;
  }
  return true;
}

bool CheckDirectory(const std::filesystem::path& dir, std::string& reason) {
  std::error_code error;
  const auto status = std::filesystem::status(dir, error);
  if (error || !std::filesystem::exists(status)) {
    reason = "the data directory does not exist";
    return false;
  }
  if (!std::filesystem::is_directory(status)) {
    reason = "the data directory is not a directory";
    return false;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    reason = "the data directory is not writable";
    return false;
  }
  return true;
}

// Steps a prepared statement without parameters and leaves it ready for the next time.
int Run(sqlite::Statement& statement) {
  const int rc = statement.Step();
  statement.Reset();
  return rc;
}

}  // namespace

Store::Store(std::filesystem::path dataDir)
    : dataDir_(std::move(dataDir)), poster_(OutboxPath(dataDir_)) {}

std::unique_ptr<Store> Store::Open(const std::filesystem::path& dataDir, std::string& reason) {
  std::unique_ptr<Store> store(new Store(dataDir));
  if (!store->Initialise(reason)) return nullptr;
  return store;
}

bool Store::Initialise(std::string& reason) {
  if (!CheckDirectory(dataDir_, reason)) return false;
  std::error_code error;
  const std::filesystem::path outbox = OutboxPath(dataDir_);
  std::filesystem::create_directory(outbox, error);
  if (error || !std::filesystem::is_directory(outbox, error)) {
    reason = "the data directory is not writable: cannot create " + outbox.string() +
             (error ? ": " + error.message() : std::string());
    return false;
  }

  const std::filesystem::path database = DatabasePath(dataDir_);
  if (db_.Open(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) !=
      SQLITE_OK) {
    reason = "cannot open the store " + database.string() + ": " + db_.ErrorMessage();
    return false;
  }
  if (!SetPragmas(db_, reason) || !schema::CreateOrCheck(db_, reason) ||
      !PrepareTransactions(reason) || !rows_.Prepare(db_, reason) ||
      !poster_.Prepare(db_, reason)) {
    reason = database.string() + ": " + reason;
    return false;
  }

  std::vector<std::string> removed;
  if (!poster_.RemoveUncommittedFiles(db_, removed, reason)) return false;
  for (const std::string& name : removed) {
    Diagnose("removed " + name + " from the outbox: its batch never committed");
  }

  try {
    writer_ = std::thread([this] { WriterLoop(); });
  } catch (const std::system_error& e) {
    reason = std::string("cannot start the store's writer: ") + e.what();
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

Store::~Store() { Close(); }

WriteResult Store::Submit(WriteRequest request) {
  Call call(std::move(request));
  if (!queue_.Submit(call)) call.result.error = "the store is closed";
  return std::move(call.result);
}

void Store::Close() {
  std::call_once(closed_, [this] {
    queue_.Close();
    if (writer_.joinable()) writer_.join();
    rows_ = RowWriter();
    poster_ = BatchPoster(OutboxPath(dataDir_));
    begin_ = sqlite::Statement();
    commit_ = sqlite::Statement();
    rollback_ = sqlite::Statement();
    db_.Close();
  });
}

void Store::WriterLoop() {
  while (const std::shared_ptr<CommitQueue::Group> group = queue_.Take()) {
    Execute(*group);
    queue_.Release(*group);
  }
}

void Store::Execute(const CommitQueue::Group& group) {
  const std::vector<Call*>& calls = group.calls();
  if (group.isPost()) {
    Call& call = *calls.front();
    call.result = poster_.Post(db_, rows_, std::get<UploadRequest>(call.request));
    if (call.result.committed) WriterControl::Instance().Committed(1);
    return;
  }
  if (CommitTogether(calls) || calls.size() == 1) return;
  // One bad row must not take the others with it: retry each on its own.
  for (Call* call : calls) CommitTogether({call});
}

bool Store::CommitTogether(const std::vector<Call*>& calls) {
  const auto fail = [&](const std::string& error) {
    Run(rollback_);
    for (Call* call : calls) {
      call->result = WriteResult();
      call->result.error = error;
    }
    return false;
  };
  if (Run(begin_) != SQLITE_DONE) return fail("cannot lock the store: " + db_.ErrorMessage());
  for (Call* call : calls) {
    if (!rows_.Insert(db_, call->request, call->result)) {
      return fail("cannot write the row: " + call->result.error);
    }
  }
  if (Run(commit_) != SQLITE_DONE) return fail("cannot commit: " + db_.ErrorMessage());
  for (Call* call : calls) call->result.committed = true;
  WriterControl::Instance().Committed(calls.size());
  return true;
}

}  // namespace gndd_store
