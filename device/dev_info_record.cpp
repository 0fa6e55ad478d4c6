/*
 * Fills device records through one slot walk in two ways: heap copies that the receiver frees, or
 * pointers into strings kept beside the record.
 */
#include "device/dev_info_record.h"

#include <utility>

#include "numora/host/utilities.h"

DevInfoRecord* NewOwnedDevInfoRecord(const DevInfoFields& fields) {
  auto* record = new DevInfoRecord{};
  devinfo::ForEachSlot(
      [](const devinfo::Slot&, const char*& slot, const std::string& field) {
        slot = BaseOperation::AllocateBuffer(field);
      },
      devinfo::kCopySlot, *record, fields);
  return record;
}

void ReleaseOwnedDevInfoRecord(DevInfoRecord* record) {
  if (record == nullptr) return;
  // Unset slots are null, which delete[] ignores.
  for (const char* text : devinfo::TextSlots(*record)) delete[] text;
  delete record;
}

BorrowedDevInfoRecord::BorrowedDevInfoRecord(DevInfoFields fields) : fields_(std::move(fields)) {
  // Pointers are taken from the member, after the move, so they refer to the strings that live as
  // long as the record.
  devinfo::ForEachSlot([](const devinfo::Slot&, const char*& slot,
                          const std::string& field) { slot = field.c_str(); },
                       devinfo::kCopySlot, record_, fields_);
  record_.spareText = nullptr;  // function events send none
}
