// The two ownership forms of a phone's device record.
#pragma once

#include <cstdint>
#include <string>

#include "numora/host/statistics_library.h"

// What a device record says about a phone, its texts already in UTF-8.
struct DevInfoFields {
  std::string imei;
  std::int32_t platformCode = 255;
  std::string detail13;
  std::string detail2;
  std::string detail20;
  std::string detail5;
  std::string detail5Again;
  std::string detail4;
  std::uint32_t deviceFlag = 0;
  std::string macText;
};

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
