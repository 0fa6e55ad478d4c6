// A phone's identity text and platform code, derived from the host's device information.
#include "numora/host/log_helper.h"
#include "numora/host/utilities.h"
#include "numora/numora.h"

namespace {
constexpr std::int32_t kOsAndroid = 0;
constexpr std::int32_t kOsIos = 1;
constexpr std::int32_t kOsIosVariantA = 0x101;
constexpr std::int32_t kOsIosVariantB = 0x102;

// Detail numbers that carry an identity.
constexpr int kIosIdentityDetail = 14;
constexpr int kAndroidIdentityDetail = 1;
constexpr int kAndroidFallbackDetail = 0;
}  // namespace

// Returns an empty text for a null pointer, an empty device key, an unknown OS type or a phone
// whose identity details are all empty.
std::string Numora::GetIMEIInfo(const AblDeviceInfo* info) {
  if (info == nullptr || info->deviceKey.empty()) return {};

  const auto& details = info->detail.details;
  WideString id;
  switch (info->detail.osType) {
    case kOsIos:
    case kOsIosVariantA:
    case kOsIosVariantB:
      id = details[kIosIdentityDetail];
      break;
    case kOsAndroid:
      id = details[kAndroidIdentityDetail];
      // Without the first detail, the MAC minus its colons stands in: "AA:BB:CC:00:11:22" becomes
      // "AABBCC001122". The fallback detail is used only if that is empty too.
      if (id.empty()) id = CStrOperation::ReplaceW(info->wifiMac, WIDE_TEXT(":"), WIDE_TEXT(""));
      if (id.empty()) id = details[kAndroidFallbackDetail];
      break;
    default:
      LogHelper::GetInstance()->WriteDebug(WIDE_TEXT("Numora::GetIMEIInfo Unknow OS type."));
      break;
  }
  return CCodeOperation::UnicodeToUTF_8(id);
}

int Numora::ConvertPlatform(EnumPhonePlatForm platform) {
  const auto p = static_cast<std::uint32_t>(platform);
  // Tested first, so this bit wins over the others: 0x302 gives 4, not 7.
  if (p & 0x200u) return 4;
  // Every bit of the mask must be set: 0x102 gives 7, while 0x101 fails both masks and falls
  // through to 1.
  if ((p & 0x102u) == 0x102u) return 7;
  if ((p & 0x105u) == 0x105u) return 7;
  if (p & 0x100u) return 1;
  return 255;
}

// The host's signature takes the MAC by value.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
WideString Numora::FormatiOSWifiMacToIMEI(WideString mac) {
  const WideString bare = CStrOperation::ReplaceW(mac, WIDE_TEXT(":"), WIDE_TEXT(""));
  const WideString upper = CStrOperation::toUpperW(bare);
  const std::string bytes = CCodeOperation::UnicodeToUTF_8(upper);
  // Encodes the characters of the hex text, not the bytes they denote: 12 digits become 16 Base64
  // characters.
  const std::string base64 = CStrOperation::ToBase64String(bytes);
  return CCodeOperation::UTF_8ToUnicode(base64);
}
