// The commit of a transaction begun with sqlite::Transaction::Flush::kFull: on the disk, with
// every commit before it, once this returns true. A post's commit is one, so that a batch
// file that a post reported never outlives its record in the store, even through a power loss.
#pragma once

#include "../../common/sqlite.h"
#include "../error_text.h"

namespace gndd_store {

// False with `error` when the commit failed; the transaction is then still to be rolled back.
bool CommitDurably(const sqlite::Database& db, sqlite::Transaction& transaction, ErrorText& error);

}  // namespace gndd_store
