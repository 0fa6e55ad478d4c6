// The rows of a store's tables: what the library writes for each call and what a reader
// gets back. A row's id, and its batch once posted, are the store's; a field a row's call
// does not give stays at its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gndd_store/records.h"

namespace gndd_store {

struct SessionRow {
  std::int64_t id = 0;
  std::uint32_t handle = 0;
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

// Rows of calls whose handle named no session have no sessionId.
struct DeviceReportRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> sessionId;
  std::uint32_t handle = 0;
  std::optional<DeviceRecord> record;  // nullopt: the call passed a null record
  std::int64_t receivedAtMs = 0;
  std::optional<std::int64_t> batchId;  // set once posted
};

struct EventRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> sessionId;
  std::uint32_t handle = 0;
  Text eventId, data, eventCode, extra;
  std::optional<DeviceRecord> record;
  int reserved1 = 0, reserved2 = 0, count = 0;
  std::int64_t receivedAtMs = 0;
  std::optional<std::int64_t> batchId;
};

struct DataFileRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> sessionId;
  std::uint32_t handle = 0;
  WideText path;
  std::string status;  // "present", "missing" or "unreadable"
  std::optional<std::int64_t> size;
  std::optional<std::string> sha256;  // lowercase hex, when present
  std::int64_t receivedAtMs = 0;
  std::optional<std::int64_t> batchId;
};

struct UploadRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> sessionId;
  std::uint32_t handle = 0;
  int value = 0;
  std::int64_t requestedAtMs = 0;
  std::string outcome;  // "posted", "empty", "no_session" or "failed"
  std::optional<std::int64_t> batchId;
};

struct BatchRow {
  std::int64_t id = 0;
  std::int64_t sessionId = 0;
  std::string fileName;
  std::int64_t rowCount = 0;
  std::int64_t createdAtMs = 0;
};

}  // namespace gndd_store
