#include "disk_budget.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "../post/batch_names.h"
#include "diagnostics.h"

namespace gndd_store {
namespace {

// Rows of one kind: its table, and whether its rows may carry a device record.
struct Kind {
  const char* table;
  bool hasRecord;
};
constexpr Kind kKinds[] = {{"device_reports", true}, {"events", true}, {"data_files", false}};

// Unposted rows go in steps of one row of one kind at first, twice as many each step after,
// up to this many: few rows too many go, and many rows take few steps.
constexpr std::int64_t kMaxUnpostedStep = 4096;

// Runs a DELETE; false when it failed. Adds how many rows went to `changes`.
bool Delete(sqlite::Database& db, sqlite::Statement& statement, std::int64_t& changes, int& rc) {
  rc = statement.Run();
  if (rc == SQLITE_DONE) changes += sqlite3_changes64(db.get());
  return rc == SQLITE_DONE;
}

// Deletes the rows of kind `k` that `rows` selects by `value`, after their device records
// through `records` (for a kind whose rows carry them); adds how many rows went to `changes`.
bool DeleteWithRecords(sqlite::Database& db, std::size_t k, sqlite::Statement& records,
                       sqlite::Statement& rows, std::int64_t value, std::int64_t& changes,
                       int& rc) {
  if (kKinds[k].hasRecord) {
    std::int64_t recordChanges = 0;
    records.BindInt(1, value);
    if (!Delete(db, records, recordChanges, rc)) return false;
  }
  rows.BindInt(1, value);
  return Delete(db, rows, changes, rc);
}

// Foreign keys off for one step, on again after it. A step removes rows together with their
// records; checking the keys of each removed record would search the rows' tables whole (no
// index on record_id). Set outside the step's transaction, where SQLite takes it, and with
// statements made anew: SQLite applies the setting when it prepares the statement.
class KeysOff {
 public:
  explicit KeysOff(sqlite::Database& db) : db_(db) { db_.Execute("PRAGMA foreign_keys = OFF"); }
  KeysOff(const KeysOff&) = delete;
  KeysOff& operator=(const KeysOff&) = delete;
  ~KeysOff() { db_.Execute("PRAGMA foreign_keys = ON"); }

 private:
  sqlite::Database& db_;
};

// A step's transaction, with foreign keys off around it.
class StepTransaction {
 public:
  StepTransaction(sqlite::Database& db, sqlite::TransactionControl& transactions)
      : keysOff_(db), transaction_(transactions) {}
  // False with `error` when the write lock could not be taken.
  bool Began(const sqlite::Database& db, ErrorText& error) {
    if (transaction_.began()) return true;
    error.Set({"cannot lock the store: ", db.ErrorText()});
    return false;
  }
  sqlite::Transaction& get() { return transaction_; }

 private:
  const KeysOff keysOff_;  // first, so that the transaction ends before the keys are on again
  sqlite::Transaction transaction_;
};

std::string Mib(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

}  // namespace

bool DiskBudget::Prepare(const sqlite::Database& db, std::string& reason) {
  // The texts of each kind's statements, kept in place until they are prepared.
  std::deque<std::string> texts;
  std::vector<sqlite::ToPrepare> statements = {
      {&pages_, "PRAGMA page_count"},
      {&freePages_, "PRAGMA freelist_count"},
      {&pageSize_, "PRAGMA page_size"},
      {&nextBatch_, "SELECT id, file_name FROM batches WHERE id >= ?1 ORDER BY id LIMIT 1"},
      {&count_,
       "UPDATE budget_drops SET posted_rows = posted_rows + ?1, "
       "unposted_rows = unposted_rows + ?2, batch_files = batch_files + ?3, "
       "episodes = episodes + ?4"}};
  const auto add = [&](sqlite::Statement& statement, std::string sql) {
    statements.push_back({&statement, texts.emplace_back(std::move(sql))});
  };
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    const std::string table = kKinds[k].table;
    KindStatements& s = kinds_[k];
    const std::string unposted =
        "SELECT id FROM " + table + " WHERE batch_id IS NULL ORDER BY id LIMIT ?1";
    add(s.batchRows, "DELETE FROM " + table + " WHERE batch_id = ?1");
    add(s.oldest,
        "SELECT received_at_ms FROM " + table + " WHERE batch_id IS NULL ORDER BY id LIMIT 1");
    add(s.unpostedRows, "DELETE FROM " + table + " WHERE id IN (" + unposted + ")");
    if (kKinds[k].hasRecord) {
      add(s.batchRecords, "DELETE FROM device_records WHERE id IN (SELECT record_id FROM " + table +
                              " WHERE batch_id = ?1)");
      add(s.unpostedRecords, "DELETE FROM device_records WHERE id IN (SELECT record_id FROM " +
                                 table + " WHERE id IN (" + unposted + "))");
    }
  }
  return sqlite::PrepareAll(db, statements, reason);
}

bool DiskBudget::Measure(sqlite::Database&, Usage& usage) {
  usage = Usage{};
  std::int64_t pages = 0, freePages = 0, pageSize = 0;
  const auto query = [](sqlite::Statement& s, std::int64_t& value) {
    const bool ok = s.Step() == SQLITE_ROW;
    if (ok) value = s.ColumnInt(0);
    s.Reset();
    return ok;
  };
  if (!query(pages_, pages) || !query(freePages_, freePages) || !query(pageSize_, pageSize)) {
    return false;
  }
  usage.database = static_cast<std::uint64_t>(std::max<std::int64_t>(pages - freePages, 0)) *
                   static_cast<std::uint64_t>(pageSize);
  usage.log = platform::PlainFileSize(databasePath_ + "-wal");
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  if (!outbox_.ListPlainFiles(names, &sizes)) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The store's own files alone: what else lies in the outbox is not its to count or drop.
    if (BatchIdOfName(names[i]) || IsTemporaryName(names[i])) usage.outbox += sizes[i];
  }
  return true;
}

bool DiskBudget::CountAndCommit(sqlite::Transaction& transaction, const Dropped& step,
                                bool firstStep, int& rc) {
  count_.BindInt(1, step.postedRows);
  count_.BindInt(2, step.unpostedRows);
  count_.BindInt(3, step.batchFiles);
  count_.BindInt(4, firstStep ? 1 : 0);
  rc = count_.Run();
  if (rc == SQLITE_DONE) rc = transaction.Commit() ? SQLITE_DONE : transaction.commitResult();
  return rc == SQLITE_DONE;
}

void DiskBudget::Shrink(sqlite::Database& db) {
  // Nothing to give back in a store made without incremental vacuum; its free pages are
  // taken again by the next rows.
  db.Execute("PRAGMA incremental_vacuum");
  sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

DiskBudget::Step DiskBudget::DropOldestBatch(sqlite::Database& db, std::int64_t keepFrom,
                                             std::int64_t& cursor, bool firstStep, Dropped& dropped,
                                             ErrorText& error) {
  StepTransaction transaction(db, transactions_);
  if (!transaction.Began(db, error)) return Step::kFailed;
  Dropped step;
  std::int64_t batch = 0;
  std::string fileName;
  nextBatch_.BindInt(1, cursor);
  int rc = nextBatch_.Step();
  if (rc == SQLITE_ROW) {
    batch = nextBatch_.ColumnInt(0);
    fileName = nextBatch_.ColumnBytes(1);
  }
  nextBatch_.Reset();
  bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (ok && batch == 0) return Step::kNothingLeft;
  for (std::size_t k = 0; ok && k < std::size(kKinds); ++k) {
    KindStatements& s = kinds_[k];
    ok = DeleteWithRecords(db, k, s.batchRecords, s.batchRows, batch, step.postedRows, rc);
  }
  // The file goes with its rows, unless the post that just ran wrote it: it stays for
  // whatever takes the batches.
  if (ok && batch < keepFrom && outbox_.RemovePlainFile(fileName)) step.batchFiles = 1;
  ok = ok && CountAndCommit(transaction.get(), step, firstStep, rc);
  if (!ok) {
    error.Set({"cannot drop a posted batch: ", sqlite3_errstr(rc)});
    return Step::kFailed;
  }
  dropped.postedRows += step.postedRows;
  dropped.batchFiles += step.batchFiles;
  cursor = batch + 1;
  Shrink(db);
  return Step::kDropped;
}

DiskBudget::Step DiskBudget::DropOldestUnposted(sqlite::Database& db, std::int64_t rows,
                                                bool firstStep, Dropped& dropped,
                                                ErrorText& error) {
  StepTransaction transaction(db, transactions_);
  if (!transaction.Began(db, error)) return Step::kFailed;
  bool ok = true;
  int rc = SQLITE_OK;
  // The kind whose oldest unposted row came first.
  int oldest = -1;
  std::int64_t oldestAt = 0;
  for (std::size_t k = 0; ok && k < std::size(kKinds); ++k) {
    sqlite::Statement& s = kinds_[k].oldest;
    rc = s.Step();
    if (rc == SQLITE_ROW && (oldest < 0 || s.ColumnInt(0) < oldestAt)) {
      oldest = static_cast<int>(k);
      oldestAt = s.ColumnInt(0);
    }
    s.Reset();
    ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  }
  if (ok && oldest < 0) return Step::kNothingLeft;
  Dropped step;
  if (ok) {
    KindStatements& s = kinds_[oldest];
    ok = DeleteWithRecords(db, static_cast<std::size_t>(oldest), s.unpostedRecords, s.unpostedRows,
                           rows, step.unpostedRows, rc);
  }
  ok = ok && CountAndCommit(transaction.get(), step, firstStep, rc);
  if (!ok) {
    error.Set({"cannot drop unposted rows: ", sqlite3_errstr(rc)});
    return Step::kFailed;
  }
  dropped.unpostedRows += step.unpostedRows;
  Shrink(db);
  return Step::kDropped;
}

bool DiskBudget::Enforce(sqlite::Database& db, std::uint64_t budget, std::int64_t keepFrom,
                         bool unpostedToo, ErrorText& error) {
  const std::uint64_t mark = budget / 8 * 5;
  Usage before;
  if (!Measure(db, before)) {
    error.Set({"cannot measure the store's files: ", db.ErrorText()});
    return false;
  }
  if (before.total() <= mark) return true;
  Usage now = before;
  Dropped dropped;
  bool ok = true, postedLeft = true;
  std::int64_t cursor = firstLiveBatch_, unpostedStep = 1;
  bool keptSeen = false;
  for (bool first = true; now.total() > mark; first = false) {
    Step step = Step::kNothingLeft;
    if (postedLeft) {
      step = DropOldestBatch(db, keepFrom, cursor, first, dropped, error);
      // Batches whose files went are not looked at again; from a kept file on, they are.
      if (step == Step::kDropped && cursor - 1 >= keepFrom) keptSeen = true;
      if (step == Step::kDropped && !keptSeen) firstLiveBatch_ = cursor;
      postedLeft = step != Step::kNothingLeft;
    }
    // Unposted rows only once no posted batch is left to drop.
    if (!postedLeft && unpostedToo) {
      step = DropOldestUnposted(db, unpostedStep, first, dropped, error);
      unpostedStep = std::min(2 * unpostedStep, kMaxUnpostedStep);
    }
    if (step == Step::kFailed) ok = false;
    if (step != Step::kDropped) break;
    if (!Measure(db, now)) {
      error.Set({"cannot measure the store's files: ", db.ErrorText()});
      ok = false;
      break;
    }
  }
  const std::string still =
      now.total() <= budget
          ? std::string()
          : "; still over the budget: the store's files take " + Mib(now.total()) +
                (now.outbox > 0 ? " (the batches the last upload wrote stay for whoever takes them)"
                                : "");
  Diagnose({databasePath_, ": over the disk budget of ", Mib(budget), " (", Mib(before.total()),
            " with ", Mib(mark), " allowed at a check): dropped ", Decimal(dropped.batchFiles),
            " posted batch files, ", Decimal(dropped.postedRows), " posted rows and ",
            Decimal(dropped.unpostedRows), " unposted rows, oldest first; now ", Mib(now.total()),
            still, ok ? "" : "; stopped: ", ok ? "" : error.view()});
  return ok;
}

}  // namespace gndd_store
