// Reading a store without writing to it: for reports, tests and tools. A reader creates no
// file beside the store and changes no byte of one, on a store that is open in a writer or
// not, and on one the user can only read; it reads the newest committed rows, those only in
// the "-wal" log included (how, for each case, is in the store's README). Where a writer has
// the store open, each query sees what was committed when it ran. Nothing here throws:
// failures come back as a reason.
//
// In one process on POSIX, a reader open while the library first opens the same store makes
// the library share the reader's read-only view of the log's index, which it cannot write
// through: close such a reader before Init of its store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gndd_store/records.h"
#include "gndd_store/rows.h"

namespace gndd_store {

// Events grouped by session, event ID and the identity (imei slot) of their device record.
struct EventTotal {
  std::optional<std::int64_t> sessionId;
  Text eventId;
  bool hasRecord = false;
  Text imei;
  std::int64_t count = 0;
};

// Events grouped by session, event ID, event code and identity, with the last row's id so
// that a caller can ask again for what came after it.
struct EventCodeTotal {
  std::optional<std::int64_t> sessionId;
  Text eventId, eventCode;
  bool hasRecord = false;
  Text imei;
  std::int64_t count = 0;
  std::int64_t lastId = 0;
};

// Device reports grouped by identity, platform code and model (detail2).
struct DeviceReportTotal {
  bool hasRecord = false;
  Text imei;
  std::int32_t platformCode = 0;
  Text model;
  std::int64_t count = 0;
};

// What the store's disk budget dropped, all episodes together (0 in stores before it).
struct BudgetDropCounts {
  std::int64_t postedRows = 0, unpostedRows = 0, batchFiles = 0, episodes = 0;
};

struct RowCounts {
  std::int64_t sessions = 0, deviceReports = 0, events = 0, dataFiles = 0, uploads = 0, batches = 0;
  // Rows of calls whose handle named no session.
  std::int64_t withoutSession = 0;
  std::int64_t unposted = 0;
};

class StoreReader {
 public:
  // `path` is the database file or the data directory holding it. Null with a reason when
  // it is missing, not a store, or a store of a version this library does not read.
  static std::unique_ptr<StoreReader> Open(const std::filesystem::path& path, std::string& reason);
  ~StoreReader();
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  const std::filesystem::path& databasePath() const { return databasePath_; }
  // Empty after every successful query; otherwise what went wrong last.
  const std::string& lastError() const { return lastError_; }
  // True when a writer came to a store that this reader read from its file alone (it had
  // no log when the reader was opened): what was read may be older than what is committed
  // now, or mix two states of the file, and a new reader should read it again.
  bool Stale() const;

  std::vector<SessionRow> Sessions();
  std::vector<DeviceReportRow> DeviceReports();
  std::vector<EventRow> Events();
  std::vector<DataFileRow> DataFiles();
  std::vector<UploadRow> Uploads();
  std::vector<BatchRow> Batches();

  std::vector<EventTotal> EventTotals(std::optional<std::int64_t> sessionId = std::nullopt);
  // Of the events whose id is above `afterId`, in the order of their first row.
  std::vector<EventCodeTotal> EventCodeTotals(std::int64_t afterId = 0);
  std::vector<DeviceReportTotal> DeviceReportTotals();
  RowCounts Counts();
  BudgetDropCounts BudgetDrops();
  std::int64_t EventCountOfSession(std::int64_t sessionId);
  // The id a store of version 2 draws when it is made: another id at the same path is
  // another store. Nullopt for a store of version 1, or when it cannot be read.
  std::optional<std::string> StoreId();
  // "ok", or what SQLite's integrity check found.
  std::string IntegrityCheck();

 private:
  struct Impl;
  StoreReader(std::unique_ptr<Impl> impl, std::filesystem::path databasePath);

  std::unique_ptr<Impl> impl_;
  std::filesystem::path databasePath_;
  std::string lastError_;
};

}  // namespace gndd_store
