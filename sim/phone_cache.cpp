/*
 * Builds the answers once in the constructor, after which queries only look them up by device id
 * and count hits and misses in atomic counters.
 */
#include "phone_cache.h"

namespace numora_sim {

AblDeviceInfo MakeDeviceInfo(const Phone& phone) {
  AblDeviceInfo info;
  info.deviceKey = u"cache:" + phone.id;
  info.detail.osType = phone.osType;
  info.detail.platform = static_cast<EnumPhonePlatForm>(phone.platform);
  for (const auto& [number, text] : phone.details) info.detail.details[number] = text;
  info.wifiMac = phone.wifiMac;
  info.flag0 = phone.flag0;
  info.flag2 = phone.flag2;
  return info;
}

PhoneCache::PhoneCache(const std::vector<Phone>& phones) {
  for (const Phone& phone : phones) {
    // emplace keeps the first entry, so a second cached phone with the same id is ignored.
    if (phone.inCache) answers_.emplace(phone.id, MakeDeviceInfo(phone));
  }
}

bool PhoneCache::ProvideData(RequestDeviceInfoCacheMsg* message) {
  const auto it = answers_.find(message->deviceId);
  if (it == answers_.end()) {
    ++unanswered_;
    return true;  // the cache took the query; it just knows nothing of this phone
  }
  // The message gets its own copy, so a change made to it does not reach later answers.
  message->info = it->second;
  ++answered_;
  return true;
}

}  // namespace numora_sim
