// One store: the database in a data directory and its outbox. Calls from any thread commit
// through the store's group commit (group_commit.h): each returns once its own row is
// committed, concurrent calls share transactions, and the store starts no thread.
//
// A store lives until the process ends and is never closed under its callers. It checks
// after each commit that the database at its path is still the file it opened; once it is
// not (the data directory was removed, moved or replaced), every call fails and Init opens
// the store anew.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../common/sqlite.h"
#include "../platform/files.h"
#include "batch_poster.h"
#include "group_commit.h"
#include "row_writer.h"
#include "write_requests.h"

namespace gndd_store {

class Store final : private GroupCommit::Committer {
 public:
  // Opens (creating if needed) the store in `dataDir`, which must be an existing, writable
  // directory and not a symbolic link; the database and outbox must not be links either.
  // Nothing is changed in a database that is refused. Null with a reason on failure.
  // Throws std::bad_alloc.
  static std::unique_ptr<Store> Open(const std::string& dataDir, std::string& reason);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Blocks until the row is committed or has failed.
  WriteResult Submit(WriteRequest request) noexcept;
  // False once the database at the store's path is not the file this store has open.
  bool IsCurrent() const;
  // Copies the write-ahead log into the database if no call is under way; for exit.
  void CheckpointIfIdle() noexcept;

  const std::string& dataDir() const { return dataDir_; }

 private:
  using Call = GroupCommit::Call;
  using Calls = GroupCommit::Calls;

  explicit Store(std::string dataDir);
  bool Initialise(std::string& reason);
  bool OpenDatabase(std::string& reason);
  bool OpenOutbox(std::string& reason);
  bool PrepareTransactions(std::string& reason);

  void CommitGroup(const Calls& group, bool post) noexcept override;
  bool CommitRows(const Calls& calls, ErrorText& error);
  void Fail(const Calls& calls, const ErrorText& error) noexcept;

  const std::string dataDir_, databasePath_, outboxPath_;
  bool createdDatabase_ = false;
  // The database's companion files this store made before SQLite opened it.
  std::vector<std::string> createdCompanions_;
  std::optional<platform::FileIdentity> identity_;
  std::atomic<bool> replaced_{false};

  sqlite::Database db_;  // first, so that it is closed after the statements below
  platform::Directory outbox_;
  sqlite::Statement begin_, commit_, rollback_;
  RowWriter rows_;
  BatchPoster poster_;
  GroupCommit commits_;
};

}  // namespace gndd_store
