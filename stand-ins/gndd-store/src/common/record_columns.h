// Reading a device record back from a query that joins device_records as "d".
#pragma once

#include <optional>

#include "gndd_store/records.h"
#include "sqlite.h"

namespace gndd_store {

// The 14 columns ReadRecord expects, in this order, for a SELECT list.
inline constexpr char kRecordColumns[] =
    "d.id, d.imei, d.platform_code, d.reserved1, d.detail13, d.detail2, d.detail20, d.detail5, "
    "d.detail5_again, d.detail4, d.device_flag, d.spare_text, d.mac_text, d.reserved2";
inline constexpr int kRecordColumnCount = 14;

// nullopt when the row had no record (the left join found none).
std::optional<DeviceRecord> ReadRecord(const sqlite::Statement& statement, int firstColumn);

}  // namespace gndd_store
