#include "durable_commit.h"

#include <cstdint>

#include "../writer_control.h"

namespace gndd_store {

bool CommitDurably(const sqlite::Database& db, sqlite::Transaction& transaction, ErrorText& error) {
  // A test's look at the setting the commit runs with; SQLite changes it only outside a
  // transaction, so it holds until the commit.
  if (const WriterControl::DurableCommit hook = WriterControl::Instance().DurableCommitHook()) {
    std::int64_t synchronous = -1;
    sqlite::QueryInt(db, "PRAGMA synchronous", synchronous);
    hook(static_cast<int>(synchronous));
  }
  if (transaction.Commit()) return true;
  error.Set({"cannot commit the batch: ", db.ErrorText()});
  return false;
}

}  // namespace gndd_store
