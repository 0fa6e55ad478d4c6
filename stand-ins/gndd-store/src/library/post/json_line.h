// Writes the JSON of batch files straight from query results into a string, in the form
// nlohmann::json's dump() gives (no spaces, keys in byte order), without building JSON
// values: building a batch then needs no memory beyond the text itself, and running out of
// it fails the post cleanly (JSON values may allocate while they are destroyed).
// Texts as in gndd_store/text_json.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../../common/row_columns.h"
#include "../../common/sqlite.h"

namespace gndd_store {

class JsonLine {
 public:
  explicit JsonLine(std::string& out) : out_(out) {}

  // Members go in the order given; callers give them in byte order of their keys.
  JsonLine& BeginObject();
  JsonLine& EndObject();
  JsonLine& Key(std::string_view key);
  // An array: Element() before each of its values.
  JsonLine& BeginArray();
  JsonLine& EndArray();
  JsonLine& Element();
  JsonLine& Int(std::int64_t value);
  JsonLine& Null();
  // A UTF-8 string, escaped as JSON needs.
  JsonLine& String(std::string_view utf8);
  // A narrow text column: null, a string, or {"hex": ...} when it is not UTF-8.
  JsonLine& NarrowColumn(const sqlite::Statement& s, int column);
  // A wide text column: null, a string, or {"utf16le_hex": ...}.
  JsonLine& WideColumn(const sqlite::Statement& s, int column);
  // An integer column, or null.
  JsonLine& OptionalIntColumn(const sqlite::Statement& s, int column);
  // The device record of kRecordColumns at `column`, or null when there is none.
  JsonLine& RecordColumns(const sqlite::Statement& s, int column);
  // The same record's slots as an array of their values, in the order of RecordSlotNames;
  // the record must be there.
  JsonLine& RecordValues(const sqlite::Statement& s, int column);
  // `first`, then the names of the record's slots in byte order, as an array.
  JsonLine& RecordSlotNames(std::string_view first);
  // The value of a column that columns::SelectFrom() selected at `column`, kept as `kept`.
  JsonLine& SelectedColumn(const sqlite::Statement& s, int column, columns::Kept kept);
  void EndLine() { out_ += '\n'; }

 private:
  void Separate();
  void SlotValue(const sqlite::Statement& s, int column, const devinfo::Slot& slot);
  JsonLine& Hex(std::string_view key, std::string_view bytes);

  std::string& out_;
  bool first_ = true;  // no member yet in the innermost object
};

}  // namespace gndd_store
