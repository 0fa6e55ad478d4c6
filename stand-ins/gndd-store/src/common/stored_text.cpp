/*
 * Lets the column's storage class record how a text was encoded. The Bind functions try TEXT first
 * and fall back to a BLOB, and the Column functions undo that. A narrow text has the same bytes
 * either way, so only the wide reader has to look at the type.
 */
#include "stored_text.h"

#include "unicode.h"

namespace gndd_store {

int BindNarrow(sqlite::Statement& statement, int index, const Text& text) {
  if (!text) return statement.BindNull(index);
  if (IsValidUtf8(*text)) return statement.BindText(index, *text);
  return statement.BindBlob(index, text->data(), text->size());
}

int BindWide(sqlite::Statement& statement, int index, const WideText& text) {
  if (!text) return statement.BindNull(index);
  if (const auto utf8 = Utf16ToUtf8(*text)) return statement.BindText(index, *utf8);
  // A lone surrogate 0xD800, for example, is stored as the bytes 00 D8.
  const std::string units = Utf16ToLittleEndianBytes(*text);
  return statement.BindBlob(index, units.data(), units.size());
}

Text ColumnNarrow(const sqlite::Statement& statement, int column) {
  if (statement.IsNull(column)) return std::nullopt;
  return statement.ColumnBytes(column);
}

WideText ColumnWide(const sqlite::Statement& statement, int column) {
  switch (statement.ColumnType(column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_BLOB:
      return LittleEndianBytesToUtf16(statement.ColumnBytes(column));
    default: {
      // Written from well-formed UTF-16, so it converts back. Text from another writer that
      // is not UTF-8 is widened byte by byte rather than dropped.
      const std::string bytes = statement.ColumnBytes(column);
      if (auto wide = Utf8ToUtf16(bytes)) return wide;
      std::u16string widened;
      // The cast keeps byte 0xE9 as U+00E9; a signed char would widen to 0xFFE9.
      for (const char byte : bytes) widened.push_back(static_cast<unsigned char>(byte));
      return widened;
    }
  }
}

}  // namespace gndd_store
