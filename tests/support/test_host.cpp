#include "test_host.h"

#include "host_framework/workers.h"

void DeviceCache::Add(const WideString& deviceId, AblDeviceInfo info) {
  std::lock_guard lock(mutex_);
  phones_[deviceId] = std::move(info);
}

std::vector<DeviceCache::Query> DeviceCache::Queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

bool DeviceCache::ProvideData(RequestDeviceInfoCacheMsg* message) {
  std::lock_guard lock(mutex_);
  queries_.push_back({message->deviceId, message->requestTag, message});
  const auto it = phones_.find(message->deviceId);
  if (it != phones_.end()) message->info = it->second;
  return true;
}

AblDeviceInfo MakeAndroid(const WideString& imei) {
  AblDeviceInfo info;
  info.deviceKey = WIDE_TEXT("key-") + imei;
  info.detail.osType = 0;
  info.detail.platform = static_cast<EnumPhonePlatForm>(0x100);
  info.detail.details[1] = imei;
  info.detail.details[2] = WIDE_TEXT("Pixel 8");
  info.detail.details[4] = WIDE_TEXT("14");
  info.detail.details[5] = WIDE_TEXT("Google");
  info.detail.details[13] = WIDE_TEXT("serial-") + imei;
  info.detail.details[20] = WIDE_TEXT("arm64-v8a");
  info.wifiMac = WIDE_TEXT("aa:bb:cc:dd:ee:01");
  return info;
}

AblDeviceInfo MakeIphone(const WideString& udid) {
  AblDeviceInfo info;
  info.deviceKey = WIDE_TEXT("key-") + udid;
  info.detail.osType = 1;
  info.detail.platform = static_cast<EnumPhonePlatForm>(0x200);
  info.detail.details[14] = udid;
  info.detail.details[2] = WIDE_TEXT("iPhone15,2");
  info.detail.details[4] = WIDE_TEXT("17.2");
  info.detail.details[5] = WIDE_TEXT("Apple");
  info.wifiMac = WIDE_TEXT("aa:bb:cc:dd:ee:02");
  return info;
}

Numora& ReporterWithHandle(StatisticHandle handle) {
  Numora& n = *Numora::GetInstance();
  NumoraTestAccess::SetHandle(n, handle);
  return n;
}

bool DeliverDeviceChange(const WideString& deviceId) {
  NotifyDeviceChangeMsg change;
  change.deviceId = deviceId;
  return NumoraTestAccess::Deliver(*Numora::GetInstance(), change);
}

bool DeliverLoadFinished(const WideString& deviceId, std::int32_t result) {
  NotifyLoadDeviceInfoFinishMsg load;
  load.deviceId = deviceId;
  load.result = result;
  return NumoraTestAccess::Deliver(*Numora::GetInstance(), load);
}

void ResetRecorder(StatisticHandle initResult) {
  gndd_recorder::Reset();
  gndd_recorder::SetInitResult(initResult);
  gndd_recorder::SetThreadNameSource(&host_framework::CurrentWorkerName);
}

bool IsNumberedName(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

void WaitForWorkersOrFail() {
  ASSERT_TRUE(host_framework::WaitForWorkers(kWorkerTimeout)) << "workers did not finish";
}
