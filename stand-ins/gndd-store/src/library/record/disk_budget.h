// The store's disk budget: what its database (the pages in use), its write-ahead log and its
// own files in the outbox may take together. Checked at open and at each upload, under the
// write lock. Over the check's mark (five eighths of the budget, the rest kept for what comes
// before the next check), the oldest posted batches go first, each with its file and its rows;
// unposted rows only when that is not enough, oldest first. Each step is a transaction of
// its own that counts what it dropped in budget_drops; freed pages go back to the system
// (incremental vacuum) and the log is copied after each step, so that the log stays small
// while the database shrinks. Files are removed only when the store's batches name them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "../../common/sqlite.h"
#include "../../platform/files.h"
#include "../error_text.h"

namespace gndd_store {

class DiskBudget {
 public:
  static constexpr std::uint64_t kDefaultBytes = 64ull * 1024 * 1024;

  // `transactions` are the connection's.
  DiskBudget(const platform::Directory& outbox, std::string databasePath,
             sqlite::TransactionControl& transactions)
      : outbox_(outbox), databasePath_(std::move(databasePath)), transactions_(transactions) {}

  bool Prepare(const sqlite::Database& db, std::string& reason);

  // What the store's files take now: pages in use, the log, the outbox's batch files.
  struct Usage {
    std::uint64_t database = 0, log = 0, outbox = 0;
    std::uint64_t total() const { return database + log + outbox; }
  };
  bool Measure(sqlite::Database& db, Usage& usage);

  // Brings the store under the check's mark if it is over it. The files of batches from
  // `keepFrom` on (the post that just ran) stay; unposted rows go only with `unpostedToo`
  // (not before a post, which is about to post them). Says what it did in one diagnostic
  // line. False with `error` when a step failed (what earlier steps dropped stays dropped).
  bool Enforce(sqlite::Database& db, std::uint64_t budget, std::int64_t keepFrom, bool unpostedToo,
               ErrorText& error);

 private:
  struct Dropped {
    std::int64_t postedRows = 0, unpostedRows = 0, batchFiles = 0;
  };
  enum class Step { kDropped, kNothingLeft, kFailed };
  // The first batch from `cursor` on; moves `cursor` past it.
  Step DropOldestBatch(sqlite::Database& db, std::int64_t keepFrom, std::int64_t& cursor,
                       bool firstStep, Dropped& dropped, ErrorText& error);
  // The oldest `rows` unposted rows of the kind whose oldest unposted row came first.
  Step DropOldestUnposted(sqlite::Database& db, std::int64_t rows, bool firstStep, Dropped& dropped,
                          ErrorText& error);
  // Adds the step's drops to budget_drops and commits; SQLite's result in `rc`.
  bool CountAndCommit(sqlite::Transaction& transaction, const Dropped& step, bool firstStep,
                      int& rc);
  // Gives freed pages back and copies the log, so that the next step's log starts over.
  void Shrink(sqlite::Database& db);

  const platform::Directory& outbox_;
  const std::string databasePath_;
  sqlite::TransactionControl& transactions_;
  // Batches before this one hold neither rows nor files any more (this process dropped
  // them); the next episode starts here.
  std::int64_t firstLiveBatch_ = 0;
  sqlite::Statement pages_, freePages_, pageSize_, nextBatch_, count_;
  // For each kind of row (device reports, events, data files): a batch's records and rows,
  // the oldest unposted row, the oldest unposted rows' records and rows.
  struct KindStatements {
    sqlite::Statement batchRecords, batchRows, oldest, unpostedRecords, unpostedRows;
  };
  KindStatements kinds_[3];
};

}  // namespace gndd_store
