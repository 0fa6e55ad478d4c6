/*
 * Copies narrow texts, wide texts and the slots of a device record into owned storage while one
 * counter, left_, runs down across all of them.
 */
#include "text_budget.h"

#include <cstring>

namespace gndd_store {

bool TextBudget::Copy(const char* text, Text& out) {
  if (text == nullptr) {
    out.reset();
    return true;
  }
  // Looking one byte past the budget tells an exact fit from a text too long: with 10 left, a
  // length of 11 is refused.
  const std::size_t length = ::strnlen(text, left_ + 1);
  if (length > left_) return false;
  left_ -= length;
  out.emplace(text, length);
  return true;
}

bool TextBudget::Copy(const WideChar* text, WideText& out) {
  if (text == nullptr) {
    out.reset();
    return true;
  }
  // The budget counts bytes and a unit takes two: 7 left allow 3 units.
  const std::size_t most = left_ / 2;
  std::size_t length = 0;
  while (length <= most && text[length] != 0) ++length;
  if (length > most) return false;
  left_ -= 2 * length;
  // UTF-16 code units on both systems (Windows' wchar_t is 2 bytes), kept as they are.
  out.emplace(text, text + length);
  return true;
}

bool TextBudget::Copy(const DevInfoRecord* record, std::optional<DeviceRecord>& out) {
  if (record == nullptr) {
    out.reset();
    return true;
  }
  DeviceRecord& r = out.emplace();
  bool fits = true;
  // After the first slot that does not fit, the && skips Copy for the rest.
  devinfo::ForEachSlot(
      [&](const devinfo::Slot&, Text& copy, const char* text) { fits = fits && Copy(text, copy); },
      devinfo::kCopySlot, r, *record);
  return fits;
}

}  // namespace gndd_store
