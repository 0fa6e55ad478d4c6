/*
 * Sets up a single process-wide reporter for benchmarks, on a function-local static that the first
 * Get() constructs. Members come up in declaration order, so the temporary directory and the phone
 * cache exist before the constructor body configures and starts the reporter.
 */
#include "support/reporter_host.h"

#include <chrono>

#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/host/notifications.h"
#include "numora_testing/phones.h"

namespace bench {

AblDeviceInfo TypicalAndroidPhone() { return numora_testing::MakeAndroid(u"358240051111110"); }

std::unique_ptr<numora_testing::DeviceCache> NewTypicalPhoneCache() {
  auto cache =
      std::make_unique<numora_testing::DeviceCache>(numora_testing::DeviceCache::QueryLog::kNone);
  cache->AnswerUnknownWith(TypicalAndroidPhone());
  return cache;
}

ReporterHost& ReporterHost::Get() {
  static ReporterHost host;
  return host;
}

ReporterHost::ReporterHost() : cache_(NewTypicalPhoneCache()) {
  // The directories and channel are written before Start(), so the reporter starts with them
  // already in place.
  CConfig& config = *CConfig::GetInstance();
  config._strDataDir = dataDir_.HostDir();
  config._strDataFileDir = dataDir_.HostDir();
  config._strChannelID = "bench";
  reporter_ = Numora::GetInstance();
  reporter_->Start();
}

// Waits for the workers before the directory goes.
ReporterHost::~ReporterHost() { host_framework::WaitForWorkers(std::chrono::seconds(30)); }

// The ID travels as a notification; Numora's handler for this message stores it as the current
// device ID.
void ReporterHost::SetCurrentPhone(const std::u16string& deviceId) {
  NotifyDeviceChangeMsg change;
  change.deviceId = deviceId;
  change.Send();
}

}  // namespace bench
