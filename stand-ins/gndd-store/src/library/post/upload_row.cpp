/*
 * Adds rows to uploads through one prepared INSERT, so Prepare must succeed before Insert is
 * called.
 */
#include "upload_row.h"

#include "../../common/row_columns.h"

namespace gndd_store {

bool UploadRows::Prepare(const sqlite::Database& db, std::string& reason) {
  return sqlite::PrepareAll(db, {{&insert_, columns::InsertOne<UploadRow>()}}, reason);
}

bool UploadRows::Insert(const sqlite::Database& db, const UploadRow& request, const char* outcome,
                        std::optional<std::int64_t> batchId, ErrorText& error) {
  UploadRow row = request;
  row.outcome = outcome;
  row.batchId = batchId;
  const bool bound = columns::BindRow(insert_, 0, row);
  // A failed bind skips the step and counts as SQLITE_MISUSE, which sends both failures down one
  // error path.
  const int rc = bound ? insert_.Step() : SQLITE_MISUSE;
  if (rc != SQLITE_DONE) {
    error.Set({bound ? "cannot write the row: " : "cannot bind a value: ", db.ErrorText()});
  }
  // Needed after failures too: SQLite refuses new bindings on a stepped statement until it is
  // reset.
  insert_.Reset();
  return rc == SQLITE_DONE;
}

}  // namespace gndd_store
