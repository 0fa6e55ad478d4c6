#include "batch_poster.h"

#include <optional>
#include <string_view>

#include "../writer_control.h"
#include "batch_names.h"
#include "durable_commit.h"

namespace gndd_store {

// A batch file written for a commit that has not come yet: removed when this ends, unless
// the commit came. Declared before the transaction, so that the file goes after the rollback;
// it allocates nothing, so that naming the file cannot fail once the file is there.
class BatchPoster::UncommittedFile {
 public:
  explicit UncommittedFile(const platform::Directory& outbox) : outbox_(outbox) {}
  UncommittedFile(const UncommittedFile&) = delete;
  UncommittedFile& operator=(const UncommittedFile&) = delete;
  ~UncommittedFile() {
    if (name_ == nullptr) return;
    try {
      outbox_.RemovePlainFile(*name_);
    } catch (...) {
      // Out of memory: the file stays, and the next open finds it (outbox_recovery.h).
    }
  }
  // `name` outlives this.
  void Set(const std::string& name) noexcept { name_ = &name; }
  void Clear() noexcept { name_ = nullptr; }

 private:
  const platform::Directory& outbox_;
  const std::string* name_ = nullptr;
};

bool BatchPoster::Prepare(const sqlite::Database& db, std::string& reason) {
  return rows_.Prepare(db, reason) && uploads_.Prepare(db, reason) && recovery_.Prepare(db, reason);
}

void BatchPoster::Post(sqlite::Database& db, const UploadRow& request, WriteResult& result) {
  struct Trim {
    Batch& batch;
    ~Trim() { batch.TrimBuffers(); }
  } trim{batch_};
  batch_.format = kBatchFormat;
  batch_.sessionId = *request.sessionId;
  batch_.createdAtMs = request.requestedAtMs;

  Step step = PostBatch(db, request, true, result.error);
  if (step == Step::kFailed) {
    RecordFailure(db, request);
    result.committed = false;
    return;
  }
  if (step == Step::kPosted) result.batchId = batch_.id;
  while (step == Step::kPosted) {
    result.postedRows += batch_.rows;
    step = PostBatch(db, request, false, result.error);
  }
  // A later batch that failed leaves the ones before it posted.
  result.committed = step == Step::kNothingLeft;
  if (result.committed) result.error.Clear();
}

BatchPoster::Step BatchPoster::PostBatch(sqlite::Database& db, const UploadRow& request, bool first,
                                         ErrorText& error) {
  bool any = false;
  if (!rows_.ReserveBatchId(transactions_, batch_.sessionId, any, batch_.id, error)) {
    return Step::kFailed;
  }
  std::string name;  // the batch file's, once the batch has rows
  UncommittedFile file(outbox_);
  sqlite::Transaction transaction(transactions_, sqlite::Transaction::Flush::kFull);
  if (!transaction.began()) {
    error.Set({"cannot lock the store: ", db.ErrorText()});
    return Step::kFailed;
  }
  try {
    if (any && !rows_.Build(batch_, error)) return Step::kFailed;
    if (!any || batch_.rows == 0) {
      // Nothing (left) to post: only the first batch has the request to record.
      if (!first) return Step::kNothingLeft;
      const bool recorded = uploads_.Insert(db, request, "empty", std::nullopt, error) &&
                            CommitDurably(db, transaction, error);
      return recorded ? Step::kNothingLeft : Step::kFailed;
    }
    name = BatchFileName(batch_.id, platform::UniqueNumber());
    if (!rows_.Record(batch_, name, error)) return Step::kFailed;
    if (first && !uploads_.Insert(db, request, "posted", batch_.id, error)) return Step::kFailed;
    if (!WriteFile(name, file, error)) return Step::kFailed;
    if (!CommitDurably(db, transaction, error)) return Step::kFailed;
    file.Clear();
    return Step::kPosted;
  } catch (...) {
    error.Set("out of memory while building the batch");
    return Step::kFailed;
  }
}

bool BatchPoster::WriteFile(const std::string& name, UncommittedFile& file, ErrorText& error) {
  const std::string temporary = TemporaryName(name);
  const std::string_view parts[] = {batch_.header(), batch_.body()};
  std::string writeError;
  file.Set(name);  // from here on, a failure removes the file again
  if (!outbox_.WriteNewFile(temporary, name, parts, writeError)) {
    error.Set(writeError);
    file.Clear();  // the write left nothing behind
    return false;
  }
  // The file must have reached the folder that is the outbox now.
  if (outbox_.Identity() != platform::IdentityOf(outboxPath_)) {
    error.Set("the outbox folder was removed or replaced");
    return false;
  }
  WriterControl::Instance().BatchFileWrittenHook(name);
  return true;
}

void BatchPoster::RecordFailure(sqlite::Database& db, const UploadRow& request) {
  // Keep the request itself, so that the store shows it was made and failed; not in a
  // database that SQLite found damaged, where nothing more is written.
  if (db.SawDamage()) return;
  ErrorText ignored;
  sqlite::Transaction transaction(transactions_);
  if (transaction.began() && uploads_.Insert(db, request, "failed", std::nullopt, ignored)) {
    transaction.Commit();
  }
}

}  // namespace gndd_store
