// Fills a phone's device record from the answer of its device query.
#include "device/dev_info_record.h"
#include "numora/host/utilities.h"
#include "numora/numora.h"

namespace {
// Compared with the whole platform value, not tested as a bit: 0x201 takes flag2, although
// ConvertPlatform gives it code 4 just as it does 0x200.
constexpr std::uint32_t kPlatformSelectingFlag0 = 0x200;

// Gathers the texts as UTF-8 strings that both record forms are then built from, so the two carry
// the same values.
DevInfoFields CollectFields(const AblDeviceInfo& info, std::string imei, int platformCode) {
  const auto& d = info.detail.details;
  DevInfoFields fields;
  fields.imei = std::move(imei);
  // Each slot is a conversion of its own; slots 6 and 7 are the same detail twice.
  fields.detail13 = CCodeOperation::UnicodeToUTF_8(d[13]);
  fields.detail2 = CCodeOperation::UnicodeToUTF_8(d[2]);
  fields.detail5 = CCodeOperation::UnicodeToUTF_8(d[5]);
  fields.detail5Again = CCodeOperation::UnicodeToUTF_8(d[5]);
  fields.detail4 = CCodeOperation::UnicodeToUTF_8(d[4]);
  fields.macText = CCodeOperation::UnicodeToUTF_8(info.wifiMac);
  fields.detail20 = CCodeOperation::UnicodeToUTF_8(d[20]);
  fields.platformCode = platformCode;
  fields.deviceFlag = static_cast<std::uint32_t>(info.detail.platform) == kPlatformSelectingFlag0
                          ? std::uint32_t{info.flag0}
                          : std::uint32_t{info.flag2};
  return fields;
}
}  // namespace

// The caller must free the result with ReleaseOwnedDevInfoRecord; SendDeviceEvent passes it on to
// its worker.
DevInfoRecord* Numora::BuildOwnedDevInfoRecord(const AblDeviceInfo& info) {
  return NewOwnedDevInfoRecord(
      CollectFields(info, GetIMEIInfo(&info), ConvertPlatform(info.detail.platform)));
}

// Returned as a temporary built directly in the caller's object, which the type needs because it
// can be neither copied nor moved.
BorrowedDevInfoRecord Numora::BuildBorrowedDevInfoRecord(const AblDeviceInfo& info) {
  return BorrowedDevInfoRecord(
      CollectFields(info, GetIMEIInfo(&info), ConvertPlatform(info.detail.platform)));
}
