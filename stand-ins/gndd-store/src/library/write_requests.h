// What a call leaves in the store, copied from the caller's arguments before the call waits
// for its commit (the caller may release its texts as soon as the call returns; see
// text_budget.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "../common/stored_text.h"
#include "error_text.h"
#include "numora/host/statistics_library.h"

namespace gndd_store {

// Who a row belongs to: the session of a handle this process issued, or none (handle 0 or
// one it never issued), and when the call arrived.
struct Origin {
  std::optional<std::int64_t> sessionId;
  StatisticHandle handle = 0;
  std::int64_t atMs = 0;
};

struct SessionRow {
  StatisticHandle handle = 0;
  std::int64_t processId = 0;
  std::int64_t openedAtMs = 0;
  WideText dataDir;
  int initParam = 0;
  std::string appKeyFingerprint;
  Text version;
  std::uint32_t tickCount = 0;
  int reserved = 0;
  Text channelId, language;
  int level = 0;
  Text extra;
};

struct DeviceReportRow {
  Origin origin;
  std::optional<DeviceRecord> record;
};

struct EventRow {
  Origin origin;
  Text eventId, data, eventCode, extra;
  std::optional<DeviceRecord> record;
  int reserved1 = 0, reserved2 = 0, count = 0;
};

enum class DataFileStatus { kPresent, kMissing, kUnreadable };

struct DataFileRow {
  Origin origin;
  WideText path;
  DataFileStatus status = DataFileStatus::kMissing;
  std::optional<std::int64_t> size;
  std::optional<std::string> sha256;
};

// SendInit: with a session it posts that session's unposted rows as one batch.
struct UploadRequest {
  Origin origin;
  int value = 0;
};

using WriteRequest =
    std::variant<SessionRow, DeviceReportRow, EventRow, DataFileRow, UploadRequest>;

inline bool IsPost(const WriteRequest& request) {
  const auto* upload = std::get_if<UploadRequest>(&request);
  return upload != nullptr && upload->origin.sessionId.has_value();
}

struct WriteResult {
  bool committed = false;
  std::int64_t rowId = 0;               // the session id, for Init; not kept for other rows
  std::optional<std::int64_t> batchId;  // SendInit: the first batch it wrote, if any
  std::int64_t postedRows = 0;
  ErrorText error;  // why it was not committed
};

}  // namespace gndd_store
