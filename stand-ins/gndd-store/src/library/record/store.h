// One store: the database in a data directory and its outbox. Calls from any thread commit
// through the store's group commit (group_commit.h): each returns once its own row is
// committed, concurrent calls share transactions, and the store starts no thread.
//
// A store lives until the process ends and is never closed under its callers. It checks
// after each commit that the database at its path is still the file it opened; once it is
// not (the data directory was removed, moved or replaced), every call fails and Init opens
// the store anew. Once SQLite reports its database damaged, it writes nothing more there:
// it sets the files aside (database_files.h) and fails the calls with `damaged` set, so that
// they can go to a store opened anew.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../common/sqlite.h"
#include "../../platform/files.h"
#include "../post/batch_poster.h"
#include "../write_requests.h"
#include "database_files.h"
#include "disk_budget.h"
#include "group_commit.h"
#include "log_checkpoint.h"
#include "row_writer.h"

namespace gndd_store {

class Store final : private GroupCommit::Committer {
 public:
  // Opens the store in `dataDir`, which must be an existing, writable directory and not a
  // symbolic link; the database and outbox must not be links either. A missing database is
  // made whole under a private name and put in place in one step; a damaged one is set
  // aside and a new one made. Nothing is changed in a database that is refused. Null with a
  // reason on failure. Throws std::bad_alloc.
  // `budget`: the disk budget (disk_budget.h) checked at the open and at each upload.
  static std::unique_ptr<Store> Open(const std::string& dataDir, std::uint64_t budget,
                                     std::string& reason);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Blocks until the row is committed or has failed. When it failed because the database
  // is damaged (result.damaged), `request` holds the row again, for another store.
  WriteResult Submit(WriteRequest& request) noexcept;
  // False once the database at the store's path is not the file this store has open, or
  // the store stopped on damage. A look at the path that the system could not make (out of
  // memory, too many open files) tells nothing: the store counts as current.
  bool IsCurrent() const;
  // True once the store stopped on damage; then whether its files were set aside.
  bool damaged() const { return damaged_.load(); }
  bool setAside() const { return setAside_.load(); }
  // Copies the write-ahead log into the database if no call is under way; for exit.
  void CheckpointIfIdle() noexcept;

  const std::string& dataDir() const { return dataDir_; }
  // The disk budget from the next check on.
  void SetBudget(std::uint64_t bytes) { budgetBytes_.store(bytes); }
  std::uint64_t budget() const { return budgetBytes_.load(); }

 private:
  using Call = GroupCommit::Call;
  using Calls = GroupCommit::Calls;

  // What opening the database at the path came to.
  enum class Opened { kOpened, kFailed, kDamaged, kChanged };

  Store(std::string dataDir, std::uint64_t budget);
  // Checks the disk budget, keeping the files of batches from `keepFrom` on (and the
  // unposted rows unless `unpostedToo`); a failure is said in a diagnostic and fails
  // nothing else.
  void CheckBudget(std::int64_t keepFrom, bool unpostedToo) noexcept;
  bool Initialise(std::string& reason);
  bool PlaceDatabase(std::string& reason);
  bool CreateCompanions(std::string& reason);
  Opened OpenDatabase(const DatabaseVerdict& verdict, std::string& reason);
  Opened PrepareDatabase(const DatabaseVerdict& verdict, std::string& reason);
  bool SetAside(const platform::FileIdentity& identity, const std::string& why,
                std::string& reason);
  bool OpenOutbox(std::string& reason);
  // Writes the store's id into the log again (see schema.h).
  bool MarkIdentity(ErrorText& error);
  // Whether the database at the path is still the file this store has open; kUnknown, with
  // `why` set, when the system could not say.
  enum class AtPath { kSame, kOther, kUnknown };
  AtPath LookAtPath(ErrorText* why) const noexcept;
  static int OnLogCommit(void* store, sqlite3* db, const char* name, int frames);

  void CommitGroup(const Calls& group, bool post) noexcept override;
  void AfterLead() noexcept override;
  bool CommitRows(const Calls& calls, ErrorText& error);
  void Fail(const Calls& calls, const ErrorText& error) noexcept;
  // Stops writing after SQLite reported damage: closes the database and sets it aside.
  void StopOnDamage(const ErrorText& what) noexcept;
  void CloseDatabase() noexcept;

  const std::string dataDir_, databasePath_, outboxPath_;
  std::optional<platform::FileIdentity> identity_;
  std::atomic<bool> replaced_{false};
  std::atomic<bool> damaged_{false}, setAside_{false};
  ErrorText damage_;  // what the failed calls are told, once damaged_
  // The log's frames after the last commit, and whether the log started over since the
  // store's id was last written into it; both the committing thread's alone.
  int logFrames_ = 0;
  bool markDue_ = false;

  sqlite::Database db_;  // first, so that it is closed after the statements below
  platform::Directory outbox_;
  sqlite::TransactionControl transactions_{db_};
  sqlite::Statement mark_;
  std::optional<RowWriter> rows_;
  std::optional<BatchPoster> poster_;
  std::atomic<std::uint64_t> budgetBytes_;
  std::optional<DiskBudget> budget_;
  std::optional<LogCheckpoint> checkpoint_;  // once the database is open; never reset after
  GroupCommit commits_;
};

}  // namespace gndd_store
