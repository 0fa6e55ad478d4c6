/*
 * Labels a report's rows with their origin by replaying a run's steps against what the store
 * holds. Device rows are matched by their position in id order, events by their grouping key.
 * Without played steps, both builders pass the stored totals through with no origin set. The two
 * switch functions turn a source into words for the tables or a key for the JSON.
 */
#include "report/attribution.h"

#include <algorithm>

namespace numora_sim {

const char* SourceText(DeviceSource source) {
  switch (source) {
    case DeviceSource::kEarlierRun:
      return "an earlier run";
    case DeviceSource::kModule:
      return "the module";
    case DeviceSource::kHostRecord:
      return "host's record (pass-through)";
    case DeviceSource::kUnknown:
      break;
  }
  return "-";
}

const char* SourceName(DeviceSource source) {
  switch (source) {
    case DeviceSource::kEarlierRun:
      return "earlier_run";
    case DeviceSource::kModule:
      return "module";
    case DeviceSource::kHostRecord:
      return "host_record";
    case DeviceSource::kUnknown:
      break;
  }
  return "unknown";
}

std::vector<DeviceLine> DeviceLines(const StoreReport& r, const PlayedSteps* played) {
  std::vector<DeviceLine> lines;
  if (played == nullptr) {
    for (const auto& d : r.devices) {
      lines.push_back(
          {DeviceSource::kUnknown, d.hasRecord, d.imei, d.model, d.platformCode, d.count});
    }
    return lines;
  }
  // One entry per device row, starting with those present before the run; the clamp keeps a
  // negative count from turning into a huge size. With 2 rows at the start and a module step that
  // gained 1, the third row is labelled as the module's.
  std::vector<DeviceSource> sources(static_cast<std::size_t>(std::max<std::int64_t>(
                                        played->storeAtStart.counts.deviceReports, 0)),
                                    DeviceSource::kEarlierRun);
  for (const StepOutcome& step : played->steps) {
    if (step.storeReplaced) sources.clear();  // the rows before are in the store set aside
    // Comes after the clear, so that the gains of a step that replaced the store are numbered from
    // the new store's first row.
    for (std::int64_t i = 0; i < step.gained.deviceReports; ++i) {
      sources.push_back(step.fromHostRecord ? DeviceSource::kHostRecord : DeviceSource::kModule);
    }
  }
  // Rows beyond the labelled positions stay unknown. If the report was read without its device
  // rows, no line results.
  for (std::size_t i = 0; i < r.deviceRows.size(); ++i) {
    const auto& row = r.deviceRows[i];
    DeviceLine line{i < sources.size() ? sources[i] : DeviceSource::kUnknown,
                    row.record.has_value(),
                    row.record ? row.record->imei : std::nullopt,
                    row.record ? row.record->detail2 : std::nullopt,
                    row.record ? row.record->platformCode : 0,
                    1};
    const auto same = std::find_if(lines.begin(), lines.end(), [&](const DeviceLine& l) {
      return l.source == line.source && l.hasRecord == line.hasRecord && l.imei == line.imei &&
             l.model == line.model && l.platformCode == line.platformCode;
    });
    if (same != lines.end()) {
      ++same->count;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

namespace {

// Compares every key field but not the count. Checking hasRecord as well as the IMEI keeps an
// event without a record apart from one whose record has no IMEI.
bool SameGroup(const gndd_store::EventCodeTotal& a, const gndd_store::EventCodeTotal& b) {
  return a.sessionId == b.sessionId && a.eventId == b.eventId && a.eventCode == b.eventCode &&
         a.hasRecord == b.hasRecord && a.imei == b.imei;
}

}  // namespace

std::vector<EventLine> EventLines(const StoreReport& r, const PlayedSteps* played) {
  std::vector<EventLine> lines;
  for (const auto& group : r.events) {
    if (played == nullptr) {
      lines.push_back({group, std::nullopt});
      continue;
    }
    std::int64_t fromLogin = 0;
    for (const StepOutcome& step : played->steps) {
      if (!step.fromLogin) continue;
      for (const auto& gained : step.events) {
        if (SameGroup(gained, group)) fromLogin += gained.count;
      }
    }
    // The cap keeps the remainder from going negative, so the two lines always add up to the
    // group's count: 5 events with 2 from logins become a line of 2 and a line of 3.
    fromLogin = std::min(fromLogin, group.count);
    if (fromLogin > 0) {
      auto login = group;
      login.count = fromLogin;
      lines.push_back({login, true});
    }
    if (group.count > fromLogin) {
      auto rest = group;
      rest.count = group.count - fromLogin;
      lines.push_back({rest, false});
    }
  }
  return lines;
}

}  // namespace numora_sim
