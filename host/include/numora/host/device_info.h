// The host's device information record and the query message that carries it to the host's
// device-cache provider and back.
//
// Members the host gives no default start at zero here, so an unanswered query still yields
// a fully defined record: osType 0, platform 0, every unnamed integer 0, flag4 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "numora/host/message.h"
#include "numora/host/wide_text.h"

// The host's platform value, a bit set.
enum EnumPhonePlatForm : std::uint32_t {};

struct AblDeviceDetail {
  static constexpr int kLeadingDetails = 25;
  static constexpr int kTrailingDetails = 8;
  static constexpr int kDetailCount = kLeadingDetails + kTrailingDetails;

  std::int32_t osType = 0;
  EnumPhonePlatForm platform{};
  // details[0..24] precede one integer and details[25..32] follow it; kept in one array
  // so that details[n] is the host's detail number n.
  std::array<WideString, kDetailCount> details;
  std::int32_t afterLeadingDetails = 0;
  std::int32_t afterTrailingDetails = 0;
};

struct AblDeviceSlot {
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::int32_t third = 0;
  std::int32_t rest = 0;
};

struct AblDeviceInfo {
  WideString deviceKey;  // empty: the host holds no information for the phone
  WideString secondKey;
  AblDeviceDetail detail;
  std::int32_t counters[2] = {0, 0};
  std::int32_t state = 0;
  std::uint8_t flag0 = 1;
  std::uint8_t flag1 = 1;
  std::uint8_t flag2 = 1;
  std::uint8_t flag3 = 0;
  std::uint8_t flag4 = 0;
  WideString wifiMac;
  std::int32_t trailing[3] = {0, 0, 0};
  std::int64_t plainValues[2] = {0, 0};
  AblDeviceSlot slots[7];
};

// Asks the host's device cache about one phone. The provider is handed this very object
// and writes `info`; the query never copies it.
class RequestDeviceInfoCacheMsg : public BaseMessage<RequestDeviceInfoCacheMsg> {
 public:
  RequestDeviceInfoCacheMsg() = default;
  RequestDeviceInfoCacheMsg(const RequestDeviceInfoCacheMsg&) = default;
  RequestDeviceInfoCacheMsg& operator=(const RequestDeviceInfoCacheMsg&) = default;
  ~RequestDeviceInfoCacheMsg() override = default;

  WideString deviceId;
  std::int32_t requestTag = 0;  // -1 for a device report, 0 for a function event
  AblDeviceInfo info;
};
