/*
 * Copies a caller's texts while charging them to one shared allowance of bytes, left_, so the
 * limit covers their sum. A null text becomes an absent one at no cost; a text that does not fit
 * returns false and is not charged.
 */
#include "text_budget.h"

#include <cstring>

namespace gndd_store {

bool TextBudget::Copy(const char* text, Text& out) {
  if (text == nullptr) {
    out.reset();
    return true;
  }
  const std::size_t length = ::strnlen(text, left_ + 1);
  if (length > left_) return false;
  left_ -= length;
  out.emplace(text, length);
  return true;
}

bool TextBudget::Copy(const char16_t* text, WideText& out) {
  if (text == nullptr) {
    out.reset();
    return true;
  }
  // Counted in two-byte units: with left_ at 5, two units fit and leave 1, while a third is
  // refused.
  const std::size_t most = left_ / 2;
  std::size_t length = 0;
  while (length <= most && text[length] != u'\0') ++length;
  if (length > most) return false;
  left_ -= 2 * length;
  out.emplace(text, length);
  return true;
}

bool TextBudget::Copy(const DevInfoRecord* record, std::optional<DeviceRecord>& out) {
  if (record == nullptr) {
    out.reset();
    return true;
  }
  DeviceRecord& r = out.emplace();
  r.platformCode = record->platformCode;
  r.reserved1 = record->reserved1;
  r.deviceFlag = record->deviceFlag;
  r.reserved2 = record->reserved2;
  // The first text that does not fit ends the chain, with the record partly filled and the earlier
  // texts already charged.
  return Copy(record->imei, r.imei) && Copy(record->detail13, r.detail13) &&
         Copy(record->detail2, r.detail2) && Copy(record->detail20, r.detail20) &&
         Copy(record->detail5, r.detail5) && Copy(record->detail5Again, r.detail5Again) &&
         Copy(record->detail4, r.detail4) && Copy(record->spareText, r.spareText) &&
         Copy(record->macText, r.macText);
}

}  // namespace gndd_store
