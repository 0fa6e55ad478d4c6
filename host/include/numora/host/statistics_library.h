// The statistics library as the module calls it: five plain functions and the 13-slot device
// record. Every text, path and record is valid only during the call; the library copies
// what it keeps and accepts calls from many threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "numora/host/api_export.h"
#include "numora/host/dev_info_slots.h"
#include "numora/host/wide_text.h"

// The value Init returns; 0 means the library is not open.
using StatisticHandle = std::uint32_t;

// Slot order and widths are fixed: the slots of dev_info_slots.h, 13 of 32 bits (52 bytes)
// in a 32-bit process, nothing between them; in a 64-bit process the text slots are pointer-wide
// and the order is the same. Text slots point at NUL-terminated UTF-8.
struct DevInfoRecord {
#define NUMORA_DEV_INFO_TEXT(member, name) const char* member;
#define NUMORA_DEV_INFO_INTEGER(member, name, type) type member;
  NUMORA_DEV_INFO_SLOTS(NUMORA_DEV_INFO_TEXT, NUMORA_DEV_INFO_INTEGER)
#undef NUMORA_DEV_INFO_TEXT
#undef NUMORA_DEV_INFO_INTEGER
};

namespace devinfo {

// Where each slot sits in the record, in slot order.
inline constexpr std::array<std::size_t, kSlotCount> kSlotOffsets = {
#define NUMORA_DEV_INFO_OFFSET(member, ...) offsetof(DevInfoRecord, member),
    NUMORA_DEV_INFO_SLOTS(NUMORA_DEV_INFO_OFFSET, NUMORA_DEV_INFO_OFFSET)
#undef NUMORA_DEV_INFO_OFFSET
};

constexpr bool SlotsInOrder() {
  for (std::size_t i = 1; i < kSlotCount; ++i) {
    if (kSlotOffsets[i] <= kSlotOffsets[i - 1]) return false;
  }
  return true;
}

constexpr bool SlotsAreFourBytesApart() {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (kSlotOffsets[i] != 4 * i) return false;
  }
  return true;
}

// The record's text slots in slot order, e.g. to release an owned record's buffers.
constexpr std::array<const char*, kTextSlotCount> TextSlots(const DevInfoRecord& record) {
  std::array<const char*, kTextSlotCount> texts{};
  std::size_t n = 0;
  ForEachSlot([&](const Slot&, const char* text) { texts[n++] = text; }, kSkipSlot, record);
  return texts;
}

}  // namespace devinfo

// Deprecated since 1.1.0: the layout checks' namespace in 1.0.0, kept for hosts that name it
// (a namespace alias cannot carry [[deprecated]]). Use devinfo; 2.0.0 removes it.
namespace devinfo_layout = devinfo;

static_assert(devinfo::SlotsInOrder(), "device record slots out of order");
static_assert(sizeof(void*) != 4 || (sizeof(DevInfoRecord) == 4 * devinfo::kSlotCount &&
                                     devinfo::SlotsAreFourBytesApart()),
              "a 32-bit device record is its slots, 4 bytes each, one after the other");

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
