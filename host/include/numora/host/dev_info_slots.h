// The slots of the device record that the statistics library takes, described once.
// DevInfoRecord (statistics_library.h) is declared from this table, and every copy of the
// record takes its members, names and order from it, so adding a slot is one line here plus
// what fills it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// One line a slot, in slot order:
//   TEXT(member, name)           a pointer to NUL-terminated UTF-8
//   INTEGER(member, name, type)  a 32-bit integer of `type`
// `member` names the slot in DevInfoRecord and in every copy of it; `name` is its
// snake_case name, as the store's columns, its batch files and the scenario files spell it.
// "detail n" is the host's details[n] in UTF-8; slot 7 is a conversion and a buffer of its
// own; slot 10 is empty in device reports and null in function events; the MAC keeps its
// colons; deviceFlag is flag0 when the platform is exactly 0x200.
#define NUMORA_DEV_INFO_SLOTS(TEXT, INTEGER)                                      \
  TEXT(imei, "imei")                                   /* 0: identity or empty */ \
  INTEGER(platformCode, "platform_code", std::int32_t) /* 1: 4, 7, 1 or 255 */    \
  INTEGER(reserved1, "reserved1", std::uint32_t)       /* 2: always 0 */          \
  TEXT(detail13, "detail13")                           /* 3: detail 13 */         \
  TEXT(detail2, "detail2")                             /* 4: detail 2 */          \
  TEXT(detail20, "detail20")                           /* 5: detail 20 */         \
  TEXT(detail5, "detail5")                             /* 6: detail 5 */          \
  TEXT(detail5Again, "detail5_again")                  /* 7: detail 5 again */    \
  TEXT(detail4, "detail4")                             /* 8: detail 4 */          \
  INTEGER(deviceFlag, "device_flag", std::uint32_t)    /* 9: flag0 or flag2 */    \
  TEXT(spareText, "spare_text")                        /* 10: empty, or null */   \
  TEXT(macText, "mac_text")                            /* 11: Wi-Fi MAC */        \
  INTEGER(reserved2, "reserved2", std::uint32_t)       /* 12: always 0 */

namespace devinfo {

enum class SlotKind { kText, kInteger };

struct Slot {
  std::size_t number;     // its place in the record
  std::string_view name;  // snake_case
  SlotKind kind;
  bool isSigned;  // an integer slot of std::int32_t rather than std::uint32_t
};

constexpr std::size_t CountSlots(bool textsOnly) {
  std::size_t count = 0;
#define NUMORA_DEV_INFO_TEXT(member, name) ++count;
#define NUMORA_DEV_INFO_INTEGER(member, name, type) count += textsOnly ? 0 : 1;
  NUMORA_DEV_INFO_SLOTS(NUMORA_DEV_INFO_TEXT, NUMORA_DEV_INFO_INTEGER)
#undef NUMORA_DEV_INFO_TEXT
#undef NUMORA_DEV_INFO_INTEGER
  return count;
}

inline constexpr std::size_t kSlotCount = CountSlots(false);
inline constexpr std::size_t kTextSlotCount = CountSlots(true);

inline constexpr std::array<Slot, kSlotCount> kSlots = [] {
  std::array<Slot, kSlotCount> slots{};
  std::size_t n = 0;
#define NUMORA_DEV_INFO_TEXT(member, name)          \
  slots[n] = Slot{n, name, SlotKind::kText, false}; \
  ++n;
#define NUMORA_DEV_INFO_INTEGER(member, name, type)                     \
  static_assert(sizeof(type) == 4, "integer slots are 32 bits");        \
  slots[n] = Slot{n, name, SlotKind::kInteger, std::is_signed_v<type>}; \
  ++n;
  NUMORA_DEV_INFO_SLOTS(NUMORA_DEV_INFO_TEXT, NUMORA_DEV_INFO_INTEGER)
#undef NUMORA_DEV_INFO_TEXT
#undef NUMORA_DEV_INFO_INTEGER
  return slots;
}();

// For every slot in slot order, calls onText(slot, record.member...) for a text slot and
// onInteger(slot, record.member...) for an integer slot, with that slot's member of each
// record given: on DevInfoRecord and on any struct whose members are named as its slots are
// (Values below).
template <class OnText, class OnInteger, class... Records>
constexpr void ForEachSlot(OnText&& onText, OnInteger&& onInteger, Records&... records) {
  std::size_t n = 0;
#define NUMORA_DEV_INFO_TEXT(member, name) onText(kSlots[n++], records.member...);
#define NUMORA_DEV_INFO_INTEGER(member, name, type) onInteger(kSlots[n++], records.member...);
  NUMORA_DEV_INFO_SLOTS(NUMORA_DEV_INFO_TEXT, NUMORA_DEV_INFO_INTEGER)
#undef NUMORA_DEV_INFO_TEXT
#undef NUMORA_DEV_INFO_INTEGER
}

// For the slots a ForEachSlot caller passes over.
inline constexpr auto kSkipSlot = [](const Slot&, const auto&...) {};
// For the slots a ForEachSlot caller copies as they are, from the second record to the first.
inline constexpr auto kCopySlot = [](const Slot&, auto& to, const auto& from) { to = from; };

// A record's every slot with its texts held as TextType: a copy that owns its texts, named
// as DevInfoRecord's slots, its integers 0 until set.
template <class TextType>
struct Values {
#define NUMORA_DEV_INFO_TEXT(member, name) TextType member{};
#define NUMORA_DEV_INFO_INTEGER(member, name, type) type member = 0;
  NUMORA_DEV_INFO_SLOTS(NUMORA_DEV_INFO_TEXT, NUMORA_DEV_INFO_INTEGER)
#undef NUMORA_DEV_INFO_TEXT
#undef NUMORA_DEV_INFO_INTEGER
};

template <class TextType>
constexpr bool operator==(const Values<TextType>& a, const Values<TextType>& b) {
  bool equal = true;
  const auto compare = [&](const Slot&, const auto& x, const auto& y) { equal = equal && x == y; };
  ForEachSlot(compare, compare, a, b);
  return equal;
}

template <class TextType>
constexpr bool operator!=(const Values<TextType>& a, const Values<TextType>& b) {
  return !(a == b);
}

}  // namespace devinfo
