/*
 * Runs the SQL of a batch over statements that are prepared once and reused. ReserveBatchId()
 * looks for unposted rows and takes an id in its own transaction, Build() reads the rows and the
 * session into the Batch, and Record() stores the batch and marks rows up to the last ids the
 * Batch collected. Build() and Record() begin no transaction: they must share one of the caller's,
 * so that the rows marked are just the rows read. Prepare() comes before them all, since it sets
 * db_ and the statements.
 */
#include "batch_rows.h"

#include <utility>

#include "../../common/row_columns.h"

namespace gndd_store {
namespace {

// An id past every batch the store holds and every id given before, taken by moving the
// counter on; its commit comes before the batch's file is written.
constexpr char kReserveBatchId[] =
    "UPDATE batch_numbering SET next_batch_id = "
    "max(next_batch_id, (SELECT coalesce(max(id), 0) + 1 FROM batches)) + 1 "
    "RETURNING next_batch_id - 1";
// Gives one row holding 0 or 1 even when nothing matches, so a step that returns no row is an
// error.
constexpr char kAnyUnposted[] =
    "SELECT EXISTS (SELECT 1 FROM device_reports WHERE session_id = ?1 AND batch_id IS NULL) "
    "OR EXISTS (SELECT 1 FROM events WHERE session_id = ?1 AND batch_id IS NULL) "
    "OR EXISTS (SELECT 1 FROM data_files WHERE session_id = ?1 AND batch_id IS NULL)";
constexpr char kInsertBatch[] =
    "INSERT INTO batches (id, session_id, file_name, row_count, created_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// The id bound leaves rows that did not fit for the next batch. Rows are read by ascending id, so
// a batch whose last report is 40 marks 40 and the session's unposted reports below it, while 41
// waits.
constexpr char kMarkReports[] =
    "UPDATE device_reports SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL "
    "AND id <= ?3";
constexpr char kMarkEvents[] =
    "UPDATE events SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL AND id <= ?3";
constexpr char kMarkDataFiles[] =
    "UPDATE data_files SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL "
    "AND id <= ?3";

// What a session's unposted rows of one kind are selected by.
constexpr char kUnposted[] = " WHERE t.session_id = ?1 AND t.batch_id IS NULL ORDER BY t.id";

// Resets a statement that is read row by row, however the reading ends (a batch that cannot
// grow throws std::bad_alloc), so that it holds no read snapshot open past it.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite::Statement& statement) : statement_(statement) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() { statement_.Reset(); }

 private:
  sqlite::Statement& statement_;
};

}  // namespace

bool BatchRows::Prepare(const sqlite::Database& db, std::string& reason) {
  // The address is kept for later error texts, so the database must outlive this object.
  db_ = &db;
  const std::string session = columns::SelectFrom<SessionRow>() + " WHERE t.id = ?1";
  const std::string reports = columns::SelectFrom<DeviceReportRow>() + kUnposted;
  const std::string events = columns::SelectFrom<EventRow>() + kUnposted;
  const std::string dataFiles = columns::SelectFrom<DataFileRow>() + kUnposted;
  return sqlite::PrepareAll(db,
                            {{&reserveBatchId_, kReserveBatchId},
                             {&anyUnposted_, kAnyUnposted},
                             {&insertBatch_, kInsertBatch},
                             {&markReports_, kMarkReports},
                             {&markEvents_, kMarkEvents},
                             {&markDataFiles_, kMarkDataFiles},
                             {&session_, session},
                             {&reports_, reports},
                             {&events_, events},
                             {&dataFiles_, dataFiles}},
                            reason);
}

// True with `any` false means there is nothing to post: `id` is left as it was and the transaction
// ends without a commit. True with `any` set means the new id is already committed, so a batch
// that fails afterwards leaves a gap in the numbers.
bool BatchRows::ReserveBatchId(sqlite::TransactionControl& transactions, std::int64_t sessionId,
                               bool& any, std::int64_t& id, ErrorText& error) {
  any = false;
  sqlite::Transaction transaction(transactions);
  if (!transaction.began()) {
    error.Set({"cannot lock the store: ", db_->ErrorText()});
    return false;
  }
  anyUnposted_.BindInt(1, sessionId);
  int rc = anyUnposted_.Step();
  if (rc == SQLITE_ROW) any = anyUnposted_.ColumnInt(0) != 0;
  anyUnposted_.Reset();
  bool ok = rc == SQLITE_ROW;
  if (ok && any) {
    // With next_batch_id at 7 and a highest stored batch of 9, the update stores max(7, 10) + 1 =
    // 11 and returns 10. If batch_numbering has no row, no row comes back and the call fails.
    rc = reserveBatchId_.Step();
    if (rc == SQLITE_ROW) id = reserveBatchId_.ColumnInt(0);
    // The update is stepped to its end and reset before the commit, because SQLite refuses to
    // commit while a writing statement is still running.
    ok = rc == SQLITE_ROW && reserveBatchId_.Step() == SQLITE_DONE;
    reserveBatchId_.Reset();
    ok = ok && transaction.Commit();
  }
  if (!ok) error.Set({"cannot number the batch: ", db_->ErrorText()});
  return ok;
}

bool BatchRows::Build(Batch& batch, ErrorText& error) {
  batch.StartBody();
  struct Kind {
    sqlite::Statement* statement;
    void (Batch::*add)(const sqlite::Statement&);
  };
  // The order of this table is the order of the kinds in the file. Each statement is paired with
  // the Add() for the row type its columns were selected from.
  const Kind kinds[] = {{&reports_, &Batch::Add<DeviceReportRow>},
                        {&events_, &Batch::Add<EventRow>},
                        {&dataFiles_, &Batch::Add<DataFileRow>}};
  for (const Kind& kind : kinds) {
    if (batch.full()) break;
    sqlite::Statement& s = *kind.statement;
    int rc = SQLITE_ROW;
    {
      const ResetOnExit reset{s};
      s.BindInt(1, batch.sessionId);
      while (!batch.full() && (rc = s.Step()) == SQLITE_ROW) (batch.*kind.add)(s);
    }
    // SQLITE_ROW means the loop stopped because the batch was full, SQLITE_DONE that this kind ran
    // out; both are normal ends.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      error.Set({"cannot read the batch's rows: ", db_->ErrorText()});
      return false;
    }
  }
  // The header comes last because it states the row count. A batch without rows succeeds with no
  // new header, so the caller has to look at batch.rows.
  return batch.rows == 0 || BuildHeader(batch, error);
}

bool BatchRows::BuildHeader(Batch& batch, ErrorText& error) {
  const ResetOnExit reset{session_};
  session_.BindInt(1, batch.sessionId);
  // A session that is not in the store fails here as well, since the step then gives SQLITE_DONE.
  if (session_.Step() != SQLITE_ROW) {
    error.Set({"cannot read the session: ", db_->ErrorText()});
    return false;
  }
  batch.WriteHeader(session_);
  return true;
}

// A failure can come after the batch is inserted and some kinds are marked, so the caller must
// roll back when this returns false.
bool BatchRows::Record(const Batch& batch, const std::string& fileName, ErrorText& error) {
  sqlite::Statement& insert = insertBatch_;
  insert.BindInt(1, batch.id);
  insert.BindInt(2, batch.sessionId);
  insert.BindText(3, fileName);
  insert.BindInt(4, batch.rows);
  insert.BindInt(5, batch.createdAtMs);
  if (insert.Run() != SQLITE_DONE) {
    error.Set({"cannot record the batch: ", db_->ErrorText()});
    return false;
  }
  const std::pair<sqlite::Statement*, std::int64_t> marks[] = {
      {&markReports_, batch.lastReport},
      {&markEvents_, batch.lastEvent},
      {&markDataFiles_, batch.lastDataFile}};
  for (const auto& [mark, last] : marks) {
    // 0 means the batch holds no row of this kind, for instance when reports alone filled it.
    if (last == 0) continue;
    mark->BindInt(1, batch.id);
    mark->BindInt(2, batch.sessionId);
    mark->BindInt(3, last);
    if (mark->Run() != SQLITE_DONE) {
      error.Set({"cannot mark rows posted: ", db_->ErrorText()});
      return false;
    }
  }
  return true;
}

}  // namespace gndd_store
