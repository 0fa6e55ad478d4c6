// Upload batches: SendInit turns a session's unposted rows into one NDJSON file in the
// outbox and marks them posted in the same transaction. The file is complete on disk before
// the transaction commits, and a file whose transaction never committed is removed when the
// store is next opened, so no row is lost or posted twice.
//
// Batch file: line 1 {"kind":"batch", "batch_id", "row_count", "created_at_ms", "session"},
// then one line per row, {"kind":"device_report"|"event"|"data_file", ...}, in that order
// of kinds and by row id within a kind. Texts as in gndd_store/text_json.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../common/sqlite.h"
#include "row_writer.h"
#include "write_requests.h"

namespace gndd_store {

class BatchPoster {
 public:
  explicit BatchPoster(std::filesystem::path outbox) : outbox_(std::move(outbox)) {}

  bool Prepare(const sqlite::Database& db, std::string& reason);
  // Runs its own transaction. A post that fails leaves the rows unposted and records the
  // request with outcome "failed".
  WriteResult Post(sqlite::Database& db, RowWriter& rows, const UploadRequest& request);
  // Takes the write lock, then deletes temporaries and batch files that no committed batch
  // names. Their names go to `removed`.
  bool RemoveUncommittedFiles(sqlite::Database& db, std::vector<std::string>& removed,
                              std::string& reason);

 private:
  bool TryPost(sqlite::Database& db, RowWriter& rows, const UploadRequest& request,
               WriteResult& result, std::string& fileName);
  bool BuildBatch(std::int64_t sessionId, std::int64_t batchId, std::int64_t rowCount,
                  std::int64_t createdAtMs, std::string& content, std::string& error);
  bool MarkPosted(std::int64_t sessionId, std::int64_t batchId, std::string& error);

  std::filesystem::path outbox_;
  const sqlite::Database* db_ = nullptr;
  sqlite::Statement countUnposted_, nextBatchId_, insertBatch_, markReports_, markEvents_,
      markDataFiles_, session_, reports_, events_, dataFiles_, batchByName_;
};

}  // namespace gndd_store
