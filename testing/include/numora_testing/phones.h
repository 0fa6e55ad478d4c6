// Phones as the host's device cache describes them once their information has loaded.
#pragma once

#include "numora/host/device_info.h"
#include "numora/host/wide_text.h"

namespace numora_testing {

// An Android phone identified by `imei` (detail 1), with its model, OS version, maker, serial
// (detail 13, "serial-" and the IMEI), ABI and Wi-Fi MAC; deviceKey "key-" and the IMEI.
AblDeviceInfo MakeAndroid(const WideString& imei);
// An iPhone identified by `udid` (detail 14), with its model, OS version, maker and Wi-Fi MAC;
// deviceKey "key-" and the UDID.
AblDeviceInfo MakeIphone(const WideString& udid);

}  // namespace numora_testing
