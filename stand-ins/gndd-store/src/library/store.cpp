#include "store.h"

#include <unistd.h>

#include <system_error>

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

}  // namespace

struct Store::Job {
  explicit Job(WriteRequest r) : request(std::move(r)) {}
  WriteRequest request;
  WriteResult result;
  bool done = false;
  std::condition_variable finished;
};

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
      !rows_.Prepare(db_, reason) || !poster_.Prepare(db_, reason)) {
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

Store::~Store() { Close(); }

WriteResult Store::Submit(WriteRequest request) {
  Job job(std::move(request));
  std::unique_lock lock(mutex_);
  if (!accepting_) {
    job.result.error = "the store is closed";
    return std::move(job.result);
  }
  queue_.push_back(&job);
  WriterControl::Instance().Queued(+1);
  wakeWriter_.notify_one();
  job.finished.wait(lock, [&] { return job.done; });
  return std::move(job.result);
}

void Store::Close() {
  std::call_once(closed_, [this] {
    {
      std::lock_guard lock(mutex_);
      accepting_ = false;
      stopping_ = true;
    }
    wakeWriter_.notify_one();
    if (writer_.joinable()) writer_.join();
    rows_ = RowWriter();
    poster_ = BatchPoster(OutboxPath(dataDir_));
    db_.Close();
  });
}

void Store::WriterLoop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wakeWriter_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;  // stopping, and everything queued is committed
    }
    WriterControl::Instance().WaitWhileHeld();
    const std::vector<Job*> group = TakeGroup();
    Execute(group);
    Complete(group);
  }
}

std::vector<Store::Job*> Store::TakeGroup() {
  const std::size_t limit = WriterControl::Instance().MaxRowsPerCommit();
  std::vector<Job*> group;
  std::lock_guard lock(mutex_);
  // A post goes alone; rows before it are committed first so that it includes them.
  if (IsPost(queue_.front()->request)) {
    group.push_back(queue_.front());
    queue_.pop_front();
  } else {
    while (!queue_.empty() && group.size() < limit && !IsPost(queue_.front()->request)) {
      group.push_back(queue_.front());
      queue_.pop_front();
    }
  }
  WriterControl::Instance().Queued(-static_cast<std::ptrdiff_t>(group.size()));
  return group;
}

void Store::Execute(const std::vector<Job*>& group) {
  if (group.size() == 1 && IsPost(group.front()->request)) {
    Job& job = *group.front();
    job.result = poster_.Post(db_, rows_, std::get<UploadRequest>(job.request));
    if (job.result.committed) WriterControl::Instance().Committed(1);
    return;
  }
  if (CommitTogether(group) || group.size() == 1) return;
  // One bad row must not take the others with it: retry each on its own.
  for (Job* job : group) CommitTogether({job});
}

bool Store::CommitTogether(const std::vector<Job*>& group) {
  const auto fail = [&](const std::string& error) {
    db_.Execute("ROLLBACK");
    for (Job* job : group) {
      job->result = WriteResult();
      job->result.error = error;
    }
    return false;
  };
  if (db_.Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    return fail("cannot lock the store: " + db_.ErrorMessage());
  }
  for (Job* job : group) {
    if (!rows_.Insert(db_, job->request, job->result)) {
      return fail("cannot write the row: " + job->result.error);
    }
  }
  if (db_.Execute("COMMIT") != SQLITE_OK) return fail("cannot commit: " + db_.ErrorMessage());
  for (Job* job : group) job->result.committed = true;
  WriterControl::Instance().Committed(group.size());
  return true;
}

void Store::Complete(const std::vector<Job*>& group) {
  std::lock_guard lock(mutex_);
  for (Job* job : group) {
    job->done = true;
    // Under the lock: the caller cannot return, and destroy the job, before this is done.
    job->finished.notify_one();
  }
}

}  // namespace gndd_store
