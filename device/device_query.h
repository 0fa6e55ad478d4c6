// The synchronous query of the host's device cache.
#pragma once

#include <cstdint>
#include <string>

#include "numora/host/device_info.h"
#include "numora/host/wide_text.h"

inline constexpr std::int32_t kDeviceReportRequestTag = -1;
inline constexpr std::int32_t kFunctionEventRequestTag = 0;

// Fills `query` (a local of the caller, which the provider is handed itself) and asks the hub.
// When no provider answers, `query.info` keeps its defaults: an empty deviceKey.
void QueryDeviceInfo(RequestDeviceInfoCacheMsg& query, const WideString& deviceId,
                     std::int32_t requestTag);
