#include "support/reporter_host.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/host/notifications.h"

namespace bench {

AblDeviceInfo TypicalAndroidPhone() {
  AblDeviceInfo info;
  info.deviceKey = u"key-358240051111110";
  info.detail.osType = 0;
  info.detail.platform = static_cast<EnumPhonePlatForm>(0x100);
  info.detail.details[1] = u"358240051111110";
  info.detail.details[2] = u"Pixel 8";
  info.detail.details[4] = u"14";
  info.detail.details[5] = u"Google";
  info.detail.details[13] = u"serial-1A2B3C4D5E";
  info.detail.details[20] = u"arm64-v8a";
  info.wifiMac = u"aa:bb:cc:dd:ee:01";
  return info;
}

bool PhoneCache::ProvideData(RequestDeviceInfoCacheMsg* message) {
  message->info = answer_;
  return true;
}

ReporterHost& ReporterHost::Get() {
  static ReporterHost host;
  return host;
}

ReporterHost::ReporterHost() : cache_(TypicalAndroidPhone()) {
  dataDir_ =
      std::filesystem::temp_directory_path() / ("numora-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dataDir_);
  std::u16string dir = dataDir_.u16string();
  dir.push_back(static_cast<char16_t>(std::filesystem::path::preferred_separator));

  CConfig& config = *CConfig::GetInstance();
  config._strDataDir = dir;
  config._strDataFileDir = dir;
  config._strChannelID = "bench";
  reporter_ = Numora::GetInstance();
  reporter_->Start();
}

ReporterHost::~ReporterHost() {
  host_framework::WaitForWorkers(std::chrono::seconds(30));
  std::error_code ignored;
  std::filesystem::remove_all(dataDir_, ignored);
}

void ReporterHost::SetCurrentPhone(const std::u16string& deviceId) {
  NotifyDeviceChangeMsg change;
  change.deviceId = deviceId;
  change.Send();
}

}  // namespace bench
