#include "outbox_recovery.h"

#include <algorithm>
#include <optional>

#include "batch_header.h"
#include "batch_names.h"
#include "durable_commit.h"

namespace gndd_store {
namespace {

// Ids that files in the outbox carry are never given again, even once the files are gone.
constexpr char kKeepFileIds[] = "UPDATE batch_numbering SET next_batch_id = max(next_batch_id, ?1)";
constexpr char kSessionExists[] = "SELECT 1 FROM sessions WHERE id = ?1";
constexpr char kBatchByName[] = "SELECT 1 FROM batches WHERE file_name = ?1";
constexpr char kBatchById[] = "SELECT file_name FROM batches WHERE id = ?1";

// A batch file found at open is read whole only up to this size; no batch is larger.
constexpr std::size_t kMaxBatchFileBytes = 64 * 1024 * 1024;
// Its first line, which says which batch it is, is read first, from this much of it.
constexpr std::size_t kHeaderBytes = 64 * 1024;
// Files kept as they are, each named in a note of its own at open; the rest are counted.
constexpr std::size_t kKeptNotes = 8;

// True when `statement`, bound by `bind`, finds a row.
template <class Bind>
bool Exists(sqlite::Statement& statement, Bind bind, bool& exists) {
  bind(statement);
  const int rc = statement.Run();
  exists = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace

bool OutboxRecovery::Prepare(const sqlite::Database& db, std::string& reason) {
  db_ = &db;
  return sqlite::PrepareAll(db,
                            {{&keepFileIds_, kKeepFileIds},
                             {&batchByName_, kBatchByName},
                             {&batchById_, kBatchById},
                             {&sessionExists_, kSessionExists}},
                            reason);
}

bool OutboxRecovery::Adopt(const std::string& name, std::int64_t nameId, ErrorText& error,
                           bool& adopted, std::string& kept) {
  adopted = false;
  std::string start;
  std::uint64_t size = 0;
  if (!outbox_.ReadPlainFileStart(name, kHeaderBytes, start, size) || size > kMaxBatchFileBytes) {
    kept = "it cannot be read (or is larger than any batch)";
    return true;
  }
  const std::size_t lineEnd = start.find('\n');
  BatchHeader header;
  if (lineEnd == std::string::npos || !ReadBatchHeader({start.data(), lineEnd}, header) ||
      header.batchId != nameId) {
    kept = "its first line is not the header of batch " + std::to_string(nameId);
    return true;
  }
  const std::string session = std::to_string(header.sessionId);
  batchById_.BindInt(1, header.batchId);
  const int rc = batchById_.Step();
  const std::string takenBy = rc == SQLITE_ROW ? batchById_.ColumnBytes(0) : std::string();
  batchById_.Reset();
  bool sessionKnown = false;
  if ((rc != SQLITE_ROW && rc != SQLITE_DONE) ||
      !Exists(
          sessionExists_, [&](auto& s) { s.BindInt(1, header.sessionId); }, sessionKnown)) {
    error.Set({"cannot check the outbox: ", db_->ErrorText()});
    return false;
  }
  if (rc == SQLITE_ROW) {
    kept = "its batch id is the store's batch " + std::to_string(header.batchId) + ", " + takenBy;
    return true;
  }
  if (!sessionKnown) {
    kept = "it names session " + session + ", which the store does not hold";
    return true;
  }
  Batch& batch = batch_;
  batch.format = header.format;  // as it was written, by this library or one before it
  batch.id = header.batchId;
  batch.sessionId = header.sessionId;
  batch.createdAtMs = header.createdAtMs;
  if (!rows_.Build(batch, error)) return false;
  std::string content;
  const bool same = batch.rows == header.rowCount &&
                    batch.header().size() + batch.body().size() == size &&
                    outbox_.ReadPlainFile(name, kMaxBatchFileBytes, content) &&
                    content.compare(0, batch.header().size(), batch.header()) == 0 &&
                    content.compare(batch.header().size(), std::string::npos, batch.body()) == 0;
  if (!same) {
    kept = "it holds " + std::to_string(header.rowCount) + " rows of session " + session +
           ", and the session's unposted rows do not make it again (they make " +
           std::to_string(batch.rows) + " rows" +
           (batch.rows == header.rowCount ? ", others" : "") + ")";
    return true;
  }
  if (!rows_.Record(batch, name, error)) return false;
  adopted = true;
  return true;
}

bool OutboxRecovery::Run(sqlite::Database& db, std::vector<std::string>& notes,
                         std::string& reason) {
  // The poster writes a file only while it holds the write lock; holding it here means no
  // file of another process can be between its rename and its commit.
  sqlite::Transaction transaction(transactions_, sqlite::Transaction::Flush::kFull);
  if (!transaction.began()) {
    reason = "cannot lock the store: " + db.ErrorMessage();
    return false;
  }
  std::vector<std::string> names;
  if (!outbox_.ListPlainFiles(names)) {
    transaction.Rollback();
    reason = "cannot read the outbox";
    return false;
  }
  std::sort(names.begin(), names.end());
  ErrorText error;
  bool ok = true;
  std::int64_t highestId = 0;
  std::size_t keptFiles = 0;
  for (const std::string& name : names) {
    if (IsTemporaryName(name)) {
      if (outbox_.RemovePlainFile(name)) {
        notes.push_back("removed " + name + " from the outbox: a batch write that never finished");
      }
      continue;
    }
    const std::optional<std::int64_t> id = BatchIdOfName(name);
    if (!id) continue;
    highestId = std::max(highestId, *id);
    bool recorded = false;
    if (!Exists(
            batchByName_, [&](auto& s) { s.BindText(1, name); }, recorded)) {
      error.Set({"cannot check the outbox: ", db.ErrorText()});
      ok = false;
      break;
    }
    if (recorded) continue;
    bool adopted = false;
    std::string kept;
    if (!Adopt(name, *id, error, adopted, kept)) {
      ok = false;
      break;
    }
    if (adopted) {
      notes.push_back("recorded " + name +
                      " as posted: its commit was lost, and its rows are unchanged");
    } else if (++keptFiles <= kKeptNotes) {
      notes.push_back("kept " + name + " as it is: no batch of the store names it, and " + kept);
    }
  }
  if (keptFiles > kKeptNotes) {
    notes.push_back("kept " + std::to_string(keptFiles - kKeptNotes) +
                    " more batch files as they are, which no batch of the store names");
  }
  if (ok) {
    keepFileIds_.BindInt(1, highestId + 1);
    ok = keepFileIds_.Run() == SQLITE_DONE;
    if (!ok) error.Set({"cannot number the batches: ", db.ErrorText()});
  }
  ok = ok && CommitDurably(db, transaction, error);
  if (!ok) {
    reason = std::string(error.view());
    return false;
  }
  return true;
}

}  // namespace gndd_store
