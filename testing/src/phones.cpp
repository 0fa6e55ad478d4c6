/*
 * Builds sample device records for an Android phone and an iPhone, varying with nothing but the
 * identifier passed in.
 */
#include "numora_testing/phones.h"

namespace numora_testing {

AblDeviceInfo MakeAndroid(const WideString& imei) {
  AblDeviceInfo info;
  // Distinct identifiers give distinct keys, while wifiMac is the same for any phone from this
  // function.
  info.deviceKey = WIDE_TEXT("key-") + imei;
  info.detail.osType = 0;
  info.detail.platform = static_cast<EnumPhonePlatForm>(0x100);
  // The identifier sits in slot 1 here but in slot 14 for an iPhone, whose slots 13 and 20 are not
  // filled.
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

}  // namespace numora_testing
