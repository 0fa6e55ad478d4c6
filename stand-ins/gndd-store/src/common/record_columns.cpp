/*
 * Moves device records between memory and statement columns; positions come from slot numbers, so
 * the column lists in the header must keep the same order.
 */
#include "record_columns.h"

#include <type_traits>

#include "stored_text.h"

namespace gndd_store {

std::optional<DeviceRecord> ReadRecord(const sqlite::Statement& s, int first) {
  if (s.IsNull(first)) return std::nullopt;
  DeviceRecord r;
  devinfo::ForEachSlot(
      [&](const devinfo::Slot& slot, Text& text) {
        text = ColumnNarrow(s, first + 1 + static_cast<int>(slot.number));
      },
      [&](const devinfo::Slot& slot, auto& value) {
        value = static_cast<std::remove_reference_t<decltype(value)>>(
            s.ColumnInt(first + 1 + static_cast<int>(slot.number)));
      },
      r);
  return r;
}

int BindRecord(sqlite::Statement& s, int base, std::int64_t id, const DeviceRecord& r) {
  // Parameters count from 1 where columns count from 0: with base 0 the id is parameter 1 and slot
  // 0 is parameter 2.
  int rc = s.BindInt(base + 1, id);
  devinfo::ForEachSlot(
      [&](const devinfo::Slot& slot, const Text& text) {
        // Once a bind fails, the remaining slots are skipped and rc keeps the first error.
        if (rc == SQLITE_OK) rc = BindNarrow(s, base + 2 + static_cast<int>(slot.number), text);
      },
      [&](const devinfo::Slot& slot, auto value) {
        if (rc == SQLITE_OK) rc = s.BindInt(base + 2 + static_cast<int>(slot.number), value);
      },
      r);
  return rc;
}

}  // namespace gndd_store
