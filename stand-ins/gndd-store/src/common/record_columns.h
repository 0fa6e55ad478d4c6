// The device_records table: an id, then a column for each slot of the record, named and
// ordered as the slot table has them (numora/host/dev_info_slots.h).
#pragma once

#include <cstdint>
#include <optional>

#include "gndd_store/records.h"
#include "sqlite.h"

namespace gndd_store {

#define GNDD_RECORD_SELECTED(member, name, ...) ", d." name
#define GNDD_RECORD_NAMED(member, name, ...) ", " name
// "d.id, d.imei, d.platform_code, ...": the columns ReadRecord expects, in this order, for the
// SELECT list of a query that joins device_records as "d".
inline constexpr char kRecordColumns[] =
    "d.id" NUMORA_DEV_INFO_SLOTS(GNDD_RECORD_SELECTED, GNDD_RECORD_SELECTED);
// "id, imei, platform_code, ...": the same columns for an INSERT.
inline constexpr char kRecordColumnNames[] =
    "id" NUMORA_DEV_INFO_SLOTS(GNDD_RECORD_NAMED, GNDD_RECORD_NAMED);
#undef GNDD_RECORD_SELECTED
#undef GNDD_RECORD_NAMED
inline constexpr int kRecordColumnCount = 1 + static_cast<int>(devinfo::kSlotCount);

// nullopt when the row had no record (the left join found none).
std::optional<DeviceRecord> ReadRecord(const sqlite::Statement& statement, int firstColumn);
// Binds the record's id and slots as the kRecordColumnCount parameters after `base`.
int BindRecord(sqlite::Statement& statement, int base, std::int64_t id, const DeviceRecord& record);

}  // namespace gndd_store
