// Where a store's rows came from, as far as a run's steps tell: a device report from the
// module or from the host's own record, an event from a login. The text and the JSON report
// both show these lines.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gndd_store/store_reader.h"
#include "report/report.h"

namespace numora_sim {

// Where a device report came from, as far as the run's steps tell.
enum class DeviceSource { kUnknown, kEarlierRun, kModule, kHostRecord };

// How the text report names a source ("the module"), and how the JSON report does ("module").
const char* SourceText(DeviceSource source);
const char* SourceName(DeviceSource source);

struct DeviceLine {
  DeviceSource source = DeviceSource::kUnknown;
  bool hasRecord = false;
  gndd_store::Text imei, model;
  std::int32_t platformCode = 0;
  std::int64_t count = 0;
};

// Device reports by phone; after a run also by where they came from. Rows are numbered in
// id order: the store's rows before the run, then each step's in turn.
std::vector<DeviceLine> DeviceLines(const StoreReport& r, const PlayedSteps* played);

struct EventLine {
  gndd_store::EventCodeTotal group;
  std::optional<bool> fromLogin;  // known only after a run
};

// Events by session, event ID, code and phone; after a run, the events that login steps
// recorded are a line of their own.
std::vector<EventLine> EventLines(const StoreReport& r, const PlayedSteps* played);

}  // namespace numora_sim
