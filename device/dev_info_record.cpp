#include "device/dev_info_record.h"

#include <utility>

#include "numora/host/utilities.h"

DevInfoRecord* NewOwnedDevInfoRecord(const DevInfoFields& fields) {
  auto* record = new DevInfoRecord{};
  record->imei = BaseOperation::AllocateBuffer(fields.imei);
  record->platformCode = fields.platformCode;
  record->detail13 = BaseOperation::AllocateBuffer(fields.detail13);
  record->detail2 = BaseOperation::AllocateBuffer(fields.detail2);
  record->detail20 = BaseOperation::AllocateBuffer(fields.detail20);
  record->detail5 = BaseOperation::AllocateBuffer(fields.detail5);
  record->detail5Again = BaseOperation::AllocateBuffer(fields.detail5Again);
  record->detail4 = BaseOperation::AllocateBuffer(fields.detail4);
  record->deviceFlag = fields.deviceFlag;
  record->spareText = BaseOperation::AllocateBuffer(std::string());
  record->macText = BaseOperation::AllocateBuffer(fields.macText);
  return record;
}

void ReleaseOwnedDevInfoRecord(DevInfoRecord* record) {
  if (record == nullptr) return;
  for (const char* text :
       {record->imei, record->detail13, record->detail2, record->detail20, record->detail5,
        record->detail5Again, record->detail4, record->spareText, record->macText}) {
    delete[] text;
  }
  delete record;
}

BorrowedDevInfoRecord::BorrowedDevInfoRecord(DevInfoFields fields) : fields_(std::move(fields)) {
  record_.imei = fields_.imei.c_str();
  record_.platformCode = fields_.platformCode;
  record_.detail13 = fields_.detail13.c_str();
  record_.detail2 = fields_.detail2.c_str();
  record_.detail20 = fields_.detail20.c_str();
  record_.detail5 = fields_.detail5.c_str();
  record_.detail5Again = fields_.detail5Again.c_str();
  record_.detail4 = fields_.detail4.c_str();
  record_.deviceFlag = fields_.deviceFlag;
  record_.spareText = nullptr;
  record_.macText = fields_.macText.c_str();
}
