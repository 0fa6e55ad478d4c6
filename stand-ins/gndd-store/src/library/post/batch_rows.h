// The store's side of a batch: whether a session has rows to post and an id for their batch,
// the rows read into the batch, and the batch recorded with its rows marked posted. Prepared
// once per connection.
//
// A batch's id is taken from the store (batch_numbering) in a commit of its own before its
// file is written, so that no two batch files ever carry one id, whichever process dies where.
#pragma once

#include <cstdint>
#include <string>

#include "../../common/sqlite.h"
#include "../error_text.h"
#include "batch.h"

namespace gndd_store {

class BatchRows {
 public:
  bool Prepare(const sqlite::Database& db, std::string& reason);
  // In a commit of its own: whether the session has rows to post, and if so an id for
  // their batch that nothing else will get.
  bool ReserveBatchId(sqlite::TransactionControl& transactions, std::int64_t sessionId, bool& any,
                      std::int64_t& id, ErrorText& error);
  // The batch's session's unposted rows, by kind and id, until the batch is full, and its
  // first line when it holds any. Throws std::bad_alloc.
  bool Build(Batch& batch, ErrorText& error);
  // The batch, written as `fileName`, and its rows marked posted.
  bool Record(const Batch& batch, const std::string& fileName, ErrorText& error);

 private:
  bool BuildHeader(Batch& batch, ErrorText& error);

  const sqlite::Database* db_ = nullptr;
  sqlite::Statement reserveBatchId_, anyUnposted_, insertBatch_, markReports_, markEvents_,
      markDataFiles_, session_, reports_, events_, dataFiles_;
};

}  // namespace gndd_store
