// The outbox at open, under the write lock: the store's own temporaries removed, the batch
// files that no batch names looked at, and every id a file carries kept from being given
// again, even once the file is gone.
//
// A file whose commit was lost (the process died, or the machine lost power, between the two)
// is recorded as the batch it was meant to be when the session's unposted rows make exactly
// that file again, in the file's own format (1 or 2); otherwise it is kept as it is (a note
// says why) and its rows stay unposted. Either way the file is never removed or rewritten,
// and no later batch takes its id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../common/sqlite.h"
#include "../../platform/files.h"
#include "../error_text.h"
#include "batch.h"
#include "batch_rows.h"

namespace gndd_store {

class OutboxRecovery {
 public:
  // Builds batches again in `batch`, through `rows`.
  OutboxRecovery(const platform::Directory& outbox, sqlite::TransactionControl& transactions,
                 BatchRows& rows, Batch& batch)
      : outbox_(outbox), transactions_(transactions), rows_(rows), batch_(batch) {}

  bool Prepare(const sqlite::Database& db, std::string& reason);
  // What it did goes to `notes`; false with `reason` when it could not look or record.
  bool Run(sqlite::Database& db, std::vector<std::string>& notes, std::string& reason);

 private:
  // Whether the file `name` in the outbox is a batch that lost its commit and can be
  // recorded now; `adopted` when it was, else `kept` says why not. False on SQLite's errors.
  bool Adopt(const std::string& name, std::int64_t nameId, ErrorText& error, bool& adopted,
             std::string& kept);

  const platform::Directory& outbox_;
  sqlite::TransactionControl& transactions_;
  BatchRows& rows_;
  Batch& batch_;
  const sqlite::Database* db_ = nullptr;
  sqlite::Statement keepFileIds_, batchByName_, batchById_, sessionExists_;
};

}  // namespace gndd_store
