// Inserts rows with statements prepared once per connection. Runs inside a transaction the
// caller opened; on failure the caller rolls back.
#pragma once

#include <string>

#include "../common/sqlite.h"
#include "write_requests.h"

namespace gndd_store {

class RowWriter {
 public:
  bool Prepare(const sqlite::Database& db, std::string& reason);
  // Every request except a post (see IsPost). Sets result.rowId; false with result.error.
  bool Insert(const sqlite::Database& db, const WriteRequest& request, WriteResult& result);
  // An upload row; also used by the poster.
  bool InsertUpload(const sqlite::Database& db, const UploadRequest& request, const char* outcome,
                    WriteResult& result);

 private:
  bool InsertRecord(const sqlite::Database& db, const DeviceRecord& record, std::int64_t& id,
                    std::string& error);
  bool Run(const sqlite::Database& db, const SessionRow& row, WriteResult& result);
  bool Run(const sqlite::Database& db, const DeviceReportRow& row, WriteResult& result);
  bool Run(const sqlite::Database& db, const EventRow& row, WriteResult& result);
  bool Run(const sqlite::Database& db, const DataFileRow& row, WriteResult& result);
  bool Run(const sqlite::Database& db, const UploadRequest& row, WriteResult& result);

  sqlite::Statement session_, record_, deviceReport_, event_, dataFile_, upload_;
};

}  // namespace gndd_store
