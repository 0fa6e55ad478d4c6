// The simulated host's device cache: answers device queries from the scenario's phones.
// It attaches itself to the hub while it lives.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "numora/host/device_info.h"
#include "scenario.h"

namespace numora_sim {

class PhoneCache : public BaseGetData<RequestDeviceInfoCacheMsg> {
 public:
  explicit PhoneCache(const std::vector<Phone>& phones);

  // Called on whichever thread asks; the answers never change, so no lock is needed.
  bool ProvideData(RequestDeviceInfoCacheMsg* message) override;
  std::size_t QueriesAnswered() const { return answered_.load(); }
  std::size_t QueriesUnanswered() const { return unanswered_.load(); }

 private:
  std::map<std::u16string, AblDeviceInfo> answers_;
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> unanswered_{0};
};

// The host's information record for a phone, as the cache holds it.
AblDeviceInfo MakeDeviceInfo(const Phone& phone);

}  // namespace numora_sim
