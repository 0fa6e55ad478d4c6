// The statistics library as the module calls it: five plain functions and the 13-slot device
// record. Every text, path and record is valid only during the call; the library copies
// what it keeps and accepts calls from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numora/host/api_export.h"
#include "numora/host/wide_text.h"

// The value Init returns; 0 means the library is not open.
using StatisticHandle = std::uint32_t;

// Slot order and widths are fixed: 13 slots of 32 bits (52 bytes) in a 32-bit process;
// in a 64-bit process the text slots are pointer-wide and the order is the same.
// Text slots point at NUL-terminated UTF-8.
struct DevInfoRecord {
  const char* imei;           // 0: identity, may be empty
  std::int32_t platformCode;  // 1: 4, 7, 1 or 255
  std::uint32_t reserved1;    // 2: always 0
  const char* detail13;       // 3
  const char* detail2;        // 4
  const char* detail20;       // 5
  const char* detail5;        // 6
  const char* detail5Again;   // 7: the same content as slot 6, a buffer of its own
  const char* detail4;        // 8
  std::uint32_t deviceFlag;   // 9
  const char* spareText;      // 10: empty in device reports, null in function events
  const char* macText;        // 11: the Wi-Fi MAC as stored
  std::uint32_t reserved2;    // 12: always 0
};

namespace devinfo_layout {
inline constexpr std::size_t kSlotOffsets[13] = {
    offsetof(DevInfoRecord, imei),      offsetof(DevInfoRecord, platformCode),
    offsetof(DevInfoRecord, reserved1), offsetof(DevInfoRecord, detail13),
    offsetof(DevInfoRecord, detail2),   offsetof(DevInfoRecord, detail20),
    offsetof(DevInfoRecord, detail5),   offsetof(DevInfoRecord, detail5Again),
    offsetof(DevInfoRecord, detail4),   offsetof(DevInfoRecord, deviceFlag),
    offsetof(DevInfoRecord, spareText), offsetof(DevInfoRecord, macText),
    offsetof(DevInfoRecord, reserved2)};

constexpr bool SlotsInOrder() {
  for (std::size_t i = 1; i < 13; ++i) {
    if (kSlotOffsets[i] <= kSlotOffsets[i - 1]) return false;
  }
  return true;
}

constexpr bool SlotsAreFourBytesApart() {
  for (std::size_t i = 0; i < 13; ++i) {
    if (kSlotOffsets[i] != 4 * i) return false;
  }
  return true;
}
}  // namespace devinfo_layout

static_assert(devinfo_layout::SlotsInOrder(), "device record slots out of order");
static_assert(sizeof(void*) != 4 ||
                  (sizeof(DevInfoRecord) == 52 && devinfo_layout::SlotsAreFourBytesApart()),
              "a 32-bit device record is 13 slots of 4 bytes");

namespace gndd {

// 0 when the library cannot be opened.
GNDD_API StatisticHandle Init(const WideChar* dataDir, int param, const char* appKey,
                              const char* version, std::uint32_t tickCount, int reserved,
                              const char* channelId, const char* language, int level,
                              const char* extra);
// Posts what the library holds.
GNDD_API int SendInit(StatisticHandle handle, int value);
// `record` may be null.
GNDD_API int SendDevInfo(StatisticHandle handle, const DevInfoRecord* record);
// Hands over the statistics data file.
GNDD_API int SendData(StatisticHandle handle, const WideChar* path);
// Any text may be null; `record` is null when the event concerns no phone.
GNDD_API int EventCount(StatisticHandle handle, const char* eventId, const char* data,
                        const DevInfoRecord* record, int reserved1, const char* eventCode,
                        int reserved2, const char* extra, int count);

}  // namespace gndd
