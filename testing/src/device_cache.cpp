/*
 * Answers device-info requests from a table keyed by device id, with one optional default for ids
 * not in it. Setup fills both, and ProvideData copies the match into the message.
 */
#include "numora_testing/device_cache.h"

#include <utility>

namespace numora_testing {

DeviceCache::DeviceCache(QueryLog log) : log_(log) {}

void DeviceCache::Add(const WideString& deviceId, AblDeviceInfo info) {
  std::lock_guard lock(mutex_);
  phones_[deviceId] = std::move(info);
}

void DeviceCache::AnswerUnknownWith(AblDeviceInfo info) {
  std::lock_guard lock(mutex_);
  unknown_ = std::move(info);
}

std::vector<DeviceCache::Query> DeviceCache::Queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

bool DeviceCache::ProvideData(RequestDeviceInfoCacheMsg* message) {
  // This path takes no lock, so Add and AnswerUnknownWith must not run alongside it.
  if (log_ == QueryLog::kNone) {
    Answer(message);
    return true;
  }
  std::lock_guard lock(mutex_);
  queries_.push_back({message->deviceId, message->requestTag, message});
  Answer(message);
  return true;
}

void DeviceCache::Answer(RequestDeviceInfoCacheMsg* message) const {
  const auto it = phones_.find(message->deviceId);
  if (it != phones_.end()) {
    message->info = it->second;
  } else if (unknown_) {
    // With no default set either, message->info stays as the caller left it.
    message->info = *unknown_;
  }
}

}  // namespace numora_testing
