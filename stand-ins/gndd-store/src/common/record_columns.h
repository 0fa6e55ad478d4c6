// The device_records table: an id, then a column for each slot of the record, named and
// ordered as the slot table has them (numora/host/dev_info_slots.h).
#pragma once

#include <optional>

#include "gndd_store/records.h"
#include "sqlite.h"

#define GNDD_RECORD_SELECTED(member, name, ...) ", d." name
// The columns ReadRecord expects, in this order, for the SELECT list of a query that joins
// device_records as "d"; a literal, for statements made of constant text.
#define GNDD_RECORD_COLUMNS "d.id" NUMORA_DEV_INFO_SLOTS(GNDD_RECORD_SELECTED, GNDD_RECORD_SELECTED)

namespace gndd_store {

inline constexpr char kRecordColumns[] = GNDD_RECORD_COLUMNS;
inline constexpr int kRecordColumnCount = 1 + static_cast<int>(devinfo::kSlotCount);

#define GNDD_RECORD_NAMED(member, name, ...) ", " name
// "id, imei, platform_code, ...": every column, for an INSERT.
inline constexpr char kRecordColumnNames[] =
    "id" NUMORA_DEV_INFO_SLOTS(GNDD_RECORD_NAMED, GNDD_RECORD_NAMED);
#undef GNDD_RECORD_NAMED

// nullopt when the row had no record (the left join found none).
std::optional<DeviceRecord> ReadRecord(const sqlite::Statement& statement, int firstColumn);
// Binds the record's id and slots as the kRecordColumnCount parameters after `base`.
int BindRecord(sqlite::Statement& statement, int base, std::int64_t id, const DeviceRecord& record);

}  // namespace gndd_store
