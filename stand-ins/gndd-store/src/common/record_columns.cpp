#include "record_columns.h"

#include "stored_text.h"

namespace gndd_store {

std::optional<DeviceRecord> ReadRecord(const sqlite::Statement& s, int first) {
  if (s.IsNull(first)) return std::nullopt;
  DeviceRecord r;
  r.imei = ColumnNarrow(s, first + 1);
  r.platformCode = static_cast<std::int32_t>(s.ColumnInt(first + 2));
  r.reserved1 = static_cast<std::uint32_t>(s.ColumnInt(first + 3));
  r.detail13 = ColumnNarrow(s, first + 4);
  r.detail2 = ColumnNarrow(s, first + 5);
  r.detail20 = ColumnNarrow(s, first + 6);
  r.detail5 = ColumnNarrow(s, first + 7);
  r.detail5Again = ColumnNarrow(s, first + 8);
  r.detail4 = ColumnNarrow(s, first + 9);
  r.deviceFlag = static_cast<std::uint32_t>(s.ColumnInt(first + 10));
  r.spareText = ColumnNarrow(s, first + 11);
  r.macText = ColumnNarrow(s, first + 12);
  r.reserved2 = static_cast<std::uint32_t>(s.ColumnInt(first + 13));
  return r;
}

}  // namespace gndd_store
