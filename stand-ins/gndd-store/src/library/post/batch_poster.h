// Upload batches: SendInit turns a session's unposted rows into NDJSON files in the outbox
// (batch.h), at most kMaxBatchRows rows and about kMaxBatchBytes to a file
// (gndd_store/limits.h), and marks the rows posted. Each batch is one transaction: the file is
// complete on disk (flushed, renamed, folder flushed) before the transaction commits, and the
// commit is flushed too (durable_commit.h), so a batch that was reported posted survives even
// a power loss. A batch whose commit was lost is found at the next open (outbox_recovery.h).
#pragma once

#include <string>
#include <vector>

#include "../../common/sqlite.h"
#include "../../platform/files.h"
#include "../error_text.h"
#include "../write_requests.h"
#include "batch.h"
#include "batch_rows.h"
#include "outbox_recovery.h"
#include "upload_row.h"

namespace gndd_store {

class BatchPoster {
 public:
  // `outbox` and `outboxPath` name the same folder; the folder is written through the
  // handle, and the path tells whether it is still the outbox. `transactions` are the
  // connection's.
  BatchPoster(const platform::Directory& outbox, std::string outboxPath,
              sqlite::TransactionControl& transactions)
      : outbox_(outbox),
        outboxPath_(std::move(outboxPath)),
        transactions_(transactions),
        recovery_(outbox, transactions, rows_, batch_) {}

  bool Prepare(const sqlite::Database& db, std::string& reason);
  // Posts every unposted row of the request's session and records the request in the first
  // batch's transaction ("posted", or "empty" when there was nothing). When the first batch
  // fails, the request is recorded as "failed" and the rows stay unposted; when a later one
  // fails, the batches before it stay posted and the call fails. Throws std::bad_alloc.
  void Post(sqlite::Database& db, const UploadRow& request, WriteResult& result);
  // At open, under the write lock (outbox_recovery.h); what it did goes to `notes`.
  bool Recover(sqlite::Database& db, std::vector<std::string>& notes, std::string& reason) {
    return recovery_.Run(db, notes, reason);
  }

 private:
  enum class Step { kPosted, kNothingLeft, kFailed };
  // The session's next batch: its id, then its rows written to their file and recorded in
  // one durable commit. The first batch records the request too.
  Step PostBatch(sqlite::Database& db, const UploadRow& request, bool first, ErrorText& error);
  class UncommittedFile;
  // The batch's file, complete in the outbox under `name`; `file` removes it unless the
  // batch commits.
  bool WriteFile(const std::string& name, UncommittedFile& file, ErrorText& error);
  // The request as "failed", in a commit of its own, when the first batch failed.
  void RecordFailure(sqlite::Database& db, const UploadRow& request);

  const platform::Directory& outbox_;
  const std::string outboxPath_;
  sqlite::TransactionControl& transactions_;
  BatchRows rows_;
  Batch batch_;
  UploadRows uploads_;
  OutboxRecovery recovery_;
};

}  // namespace gndd_store
