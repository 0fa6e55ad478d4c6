// Inserts the rows of a group of calls with statements prepared once per connection: rows
// of one kind go in multi-row INSERTs (see bulk_insert.h), in the order of their calls.
// Runs inside a transaction the caller opened; on failure the caller rolls back.
#pragma once

#include <string>

#include "../../common/record_columns.h"
#include "../../common/row_columns.h"
#include "../../common/sqlite.h"
#include "../post/upload_row.h"
#include "../write_requests.h"
#include "bulk_insert.h"
#include "group_commit.h"

namespace gndd_store {

class RowWriter {
 public:
  using Call = GroupCommit::Call;
  using Calls = GroupCommit::Calls;

  bool Prepare(const sqlite::Database& db, std::string& reason);

  // True when the calls make a single statement, which needs no transaction of its own.
  static bool IsSingleStatement(const Calls& calls);
  // The rows of `calls`, none of them a post. Sets the session id of an Init's call
  // (result.rowId); false with `error`. Throws std::bad_alloc.
  bool InsertGroup(const sqlite::Database& db, const Calls& calls, ErrorText& error);

 private:
  bool InsertRecords(const sqlite::Database& db, const Calls& calls, ErrorText& error);
  bool InsertSingles(const sqlite::Database& db, const Calls& calls, ErrorText& error);
  bool InsertSession(const sqlite::Database& db, const SessionRow& row, WriteResult& result);
  bool InsertDataFile(const sqlite::Database& db, const DataFileRow& row, ErrorText& error);

  sqlite::Statement session_, dataFile_, maxRecordId_;
  UploadRows uploads_;  // those without a session; a post writes its own
  BulkInsert records_{std::string("INSERT INTO device_records (") + kRecordColumnNames + ")",
                      kRecordColumnCount};
  BulkInsert reports_{columns::InsertHead<DeviceReportRow>(),
                      columns::kInsertedColumns<DeviceReportRow>};
  BulkInsert events_{columns::InsertHead<EventRow>(), columns::kInsertedColumns<EventRow>};
  std::int64_t nextRecordId_ = 0;  // within the group being inserted
};

}  // namespace gndd_store
