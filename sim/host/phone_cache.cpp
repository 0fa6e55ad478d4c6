/*
 * Turns scenario phones into the device records of a test cache. MakePhoneCache passes each phone
 * marked inCache through MakeDeviceInfo and hands the filled cache to the caller, who owns it.
 */
#include "host/phone_cache.h"

namespace numora_sim {

AblDeviceInfo MakeDeviceInfo(const Phone& phone) {
  AblDeviceInfo info;
  info.deviceKey = WIDE_TEXT("cache:") + phone.id;
  info.detail.osType = phone.osType;
  info.detail.platform = static_cast<EnumPhonePlatForm>(phone.platform);
  // Assigns by number, so a repeated number keeps its last text.
  for (const auto& [number, text] : phone.details) info.detail.details[number] = text;
  info.wifiMac = phone.wifiMac;
  info.flag0 = phone.flag0;
  info.flag2 = phone.flag2;
  return info;
}

std::unique_ptr<numora_testing::DeviceCache> MakePhoneCache(const std::vector<Phone>& phones) {
  auto cache =
      std::make_unique<numora_testing::DeviceCache>(numora_testing::DeviceCache::QueryLog::kNone);
  for (const Phone& phone : phones) {
    if (phone.inCache) cache->Add(phone.id, MakeDeviceInfo(phone));
  }
  return cache;
}

}  // namespace numora_sim
