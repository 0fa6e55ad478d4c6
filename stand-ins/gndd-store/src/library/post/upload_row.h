// SendInit's row in uploads, with what came of it ("posted", "empty", "failed" for a post;
// "no_session" for an upload without one) and its first batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../../common/sqlite.h"
#include "../error_text.h"
#include "../write_requests.h"

namespace gndd_store {

class UploadRows {
 public:
  bool Prepare(const sqlite::Database& db, std::string& reason);
  // Inside a transaction the caller opened. Throws std::bad_alloc.
  bool Insert(const sqlite::Database& db, const UploadRow& request, const char* outcome,
              std::optional<std::int64_t> batchId, ErrorText& error);

 private:
  sqlite::Statement insert_;
};

}  // namespace gndd_store
