// The two ownership forms of a phone's device record.
#pragma once

#include <string>

#include "numora/host/statistics_library.h"

// What a device record says about a phone, slot by slot, its texts already in UTF-8. The
// phone gives no spareText, reserved1 or reserved2: those stay empty and 0.
using DevInfoFields = devinfo::Values<std::string>;

// A record on the heap, zero-filled, each text slot (spareText an empty text) its own
// BaseOperation::AllocateBuffer copy. The receiver owns it and frees it with
// ReleaseOwnedDevInfoRecord.
DevInfoRecord* NewOwnedDevInfoRecord(const DevInfoFields& fields);
// Frees every text slot that is set, then the record. Null is ignored.
void ReleaseOwnedDevInfoRecord(DevInfoRecord* record);

// A record whose text slots point into texts this object holds; spareText is null.
// Neither copyable nor movable, so the pointers can never dangle.
class BorrowedDevInfoRecord {
 public:
  explicit BorrowedDevInfoRecord(DevInfoFields fields);
  BorrowedDevInfoRecord(const BorrowedDevInfoRecord&) = delete;
  BorrowedDevInfoRecord& operator=(const BorrowedDevInfoRecord&) = delete;

  const DevInfoRecord* get() const { return &record_; }

 private:
  DevInfoFields fields_;
  DevInfoRecord record_{};
};
