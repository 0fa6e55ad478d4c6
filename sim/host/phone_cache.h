// The simulated host's device cache: the shared test host's cache, holding the scenario's
// phones that are in the host's cache. It attaches itself to the hub while it lives.
#pragma once

#include <memory>
#include <vector>

#include "numora/host/device_info.h"
#include "numora_testing/device_cache.h"
#include "scenario/scenario.h"

namespace numora_sim {

// Answers from the phones marked inCache and keeps no query; the answers never change, so it
// takes no lock on whichever thread asks.
std::unique_ptr<numora_testing::DeviceCache> MakePhoneCache(const std::vector<Phone>& phones);

// The host's information record for a phone, as the cache holds it.
AblDeviceInfo MakeDeviceInfo(const Phone& phone);

}  // namespace numora_sim
