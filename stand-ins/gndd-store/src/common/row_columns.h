// The store's tables, their columns and the row fields that hold them (gndd_store/rows.h),
// described once: the tables themselves, the library's inserts, the reader's selects and the
// lines of batch files are all made from these descriptions, and each field's type says how
// its column is kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gndd_store/rows.h"
#include "record_columns.h"
#include "sqlite.h"
#include "stored_text.h"

namespace gndd_store::columns {

// A column of a table, the field of Row that holds it, and what the table declares of it
// (nothing for a text: each value keeps its own class, TEXT for well-formed text and BLOB
// for exact bytes, see stored_text.h).
template <class Row, class Field>
struct Column {
  constexpr Column(std::string_view columnName, Field Row::*rowField,
                   std::string_view declaration = {})
      : name(columnName), field(rowField), declared(declaration) {}
  using FieldType = Field;
  std::string_view name;
  Field Row::*field;
  std::string_view declared;
};

// The declarations, as stores of version 1 hold them: a store is told from another
// program's database by its tables' text (schema.h), so not one byte of them may change.
namespace declared {
inline constexpr std::string_view kRowId = "INTEGER PRIMARY KEY";
inline constexpr std::string_view kInteger = "INTEGER NOT NULL";
inline constexpr std::string_view kText = "TEXT NOT NULL";
inline constexpr std::string_view kOptionalInteger = "INTEGER";
// Rows of calls whose handle named no session keep the handle they came with and a NULL
// session_id.
inline constexpr std::string_view kSession = "INTEGER REFERENCES sessions(id)";
inline constexpr std::string_view kRecord = "INTEGER REFERENCES device_records(id)";
inline constexpr std::string_view kBatch = "INTEGER REFERENCES batches(id)";
}  // namespace declared

// Each table: its name, and its columns in the table's order, the row id first.
template <class Row>
struct Table;

template <>
struct Table<SessionRow> {
  static constexpr std::string_view kName = "sessions";
  static constexpr std::tuple kColumns{
      Column{"id", &SessionRow::id, declared::kRowId},
      Column{"handle", &SessionRow::handle, declared::kInteger},
      Column{"process_id", &SessionRow::processId, declared::kInteger},
      Column{"opened_at_ms", &SessionRow::openedAtMs, declared::kInteger},
      Column{"data_dir", &SessionRow::dataDir, "NOT NULL"},
      Column{"init_param", &SessionRow::initParam, declared::kInteger},
      Column{"app_key_fingerprint", &SessionRow::appKeyFingerprint, declared::kText},
      Column{"version", &SessionRow::version},
      Column{"tick_count", &SessionRow::tickCount, declared::kInteger},
      Column{"reserved", &SessionRow::reserved, declared::kInteger},
      Column{"channel_id", &SessionRow::channelId},
      Column{"language", &SessionRow::language},
      Column{"level", &SessionRow::level, declared::kInteger},
      Column{"extra", &SessionRow::extra}};
};

template <>
struct Table<DeviceReportRow> {
  static constexpr std::string_view kName = "device_reports";
  static constexpr std::tuple kColumns{
      Column{"id", &DeviceReportRow::id, declared::kRowId},
      Column{"session_id", &DeviceReportRow::sessionId, declared::kSession},
      Column{"handle", &DeviceReportRow::handle, declared::kInteger},
      Column{"record_id", &DeviceReportRow::record, declared::kRecord},
      Column{"received_at_ms", &DeviceReportRow::receivedAtMs, declared::kInteger},
      Column{"batch_id", &DeviceReportRow::batchId, declared::kBatch}};
};

template <>
struct Table<EventRow> {
  static constexpr std::string_view kName = "events";
  static constexpr std::tuple kColumns{
      Column{"id", &EventRow::id, declared::kRowId},
      Column{"session_id", &EventRow::sessionId, declared::kSession},
      Column{"handle", &EventRow::handle, declared::kInteger},
      Column{"event_id", &EventRow::eventId},
      Column{"data", &EventRow::data},
      Column{"event_code", &EventRow::eventCode},
      Column{"extra", &EventRow::extra},
      Column{"record_id", &EventRow::record, declared::kRecord},
      Column{"reserved1", &EventRow::reserved1, declared::kInteger},
      Column{"reserved2", &EventRow::reserved2, declared::kInteger},
      Column{"count", &EventRow::count, declared::kInteger},
      Column{"received_at_ms", &EventRow::receivedAtMs, declared::kInteger},
      Column{"batch_id", &EventRow::batchId, declared::kBatch}};
};

template <>
struct Table<DataFileRow> {
  static constexpr std::string_view kName = "data_files";
  static constexpr std::tuple kColumns{
      Column{"id", &DataFileRow::id, declared::kRowId},
      Column{"session_id", &DataFileRow::sessionId, declared::kSession},
      Column{"handle", &DataFileRow::handle, declared::kInteger},
      Column{"path", &DataFileRow::path},
      Column{"status", &DataFileRow::status,
             "TEXT NOT NULL CHECK (status IN ('present', 'missing', 'unreadable'))"},
      Column{"size", &DataFileRow::size, declared::kOptionalInteger},
      Column{"sha256", &DataFileRow::sha256, "TEXT"},
      Column{"received_at_ms", &DataFileRow::receivedAtMs, declared::kInteger},
      Column{"batch_id", &DataFileRow::batchId, declared::kBatch}};
};

template <>
struct Table<UploadRow> {
  static constexpr std::string_view kName = "uploads";
  static constexpr std::tuple kColumns{
      Column{"id", &UploadRow::id, declared::kRowId},
      Column{"session_id", &UploadRow::sessionId, declared::kSession},
      Column{"handle", &UploadRow::handle, declared::kInteger},
      Column{"value", &UploadRow::value, declared::kInteger},
      Column{"requested_at_ms", &UploadRow::requestedAtMs, declared::kInteger},
      Column{"outcome", &UploadRow::outcome,
             "TEXT NOT NULL CHECK (outcome IN ('posted', 'empty', 'no_session', 'failed'))"},
      Column{"batch_id", &UploadRow::batchId, declared::kBatch}};
};

template <>
struct Table<BatchRow> {
  static constexpr std::string_view kName = "batches";
  // Version 1 wrote this table's declarations one place further left than the others' (its
  // longest name has a single space after it): so they stay.
  static constexpr std::size_t kDeclaredAt = 13;
  static constexpr std::tuple kColumns{
      Column{"id", &BatchRow::id, declared::kRowId},
      Column{"session_id", &BatchRow::sessionId, "INTEGER NOT NULL REFERENCES sessions(id)"},
      Column{"file_name", &BatchRow::fileName, "TEXT NOT NULL UNIQUE"},
      Column{"row_count", &BatchRow::rowCount, declared::kInteger},
      Column{"created_at_ms", &BatchRow::createdAtMs, declared::kInteger}};
};

template <class Row, class Visit>
constexpr void ForEachColumn(Visit&& visit) {
  std::apply([&](const auto&... column) { (visit(column), ...); }, Table<Row>::kColumns);
}

template <class Row>
inline constexpr std::size_t kColumnCount =
    std::tuple_size_v<std::remove_const_t<decltype(Table<Row>::kColumns)>>;

// How a column is kept, by the type of its field: integers as they are; narrow and wide
// texts as stored_text.h says; plain texts (a fingerprint, a status) as TEXT; a device
// record as the id of its row in device_records, which a select joins as "d".
enum class Kept { kInteger, kOptionalInteger, kNarrowText, kWideText, kPlainText, kRecord };

template <class Field>
constexpr Kept KeptAs() {
  if constexpr (std::is_integral_v<Field>) {
    return Kept::kInteger;
  } else if constexpr (std::is_same_v<Field, std::optional<std::int64_t>>) {
    return Kept::kOptionalInteger;
  } else if constexpr (std::is_same_v<Field, Text>) {
    return Kept::kNarrowText;
  } else if constexpr (std::is_same_v<Field, WideText>) {
    return Kept::kWideText;
  } else if constexpr (std::is_same_v<Field, std::string>) {
    return Kept::kPlainText;
  } else {
    static_assert(std::is_same_v<Field, std::optional<DeviceRecord>>, "a field of no known kind");
    return Kept::kRecord;
  }
}

// A column as a select of SelectFrom() delivers it: where it starts among the selected
// columns (a record takes kRecordColumnCount of them) and how it is kept.
struct Selected {
  std::string_view name;
  int position;
  Kept kept;
};

template <class Row>
constexpr std::array<Selected, kColumnCount<Row>> SelectedColumns() {
  std::array<Selected, kColumnCount<Row>> selected{};
  std::size_t n = 0;
  int position = 0;
  ForEachColumn<Row>([&](const auto& column) {
    const Kept kept = KeptAs<typename std::remove_cvref_t<decltype(column)>::FieldType>();
    selected[n++] = Selected{column.name, position, kept};
    position += kept == Kept::kRecord ? kRecordColumnCount : 1;
  });
  return selected;
}

// "SELECT t.id, ... FROM <table> t": every column of Row, a record's as kRecordColumns from
// device_records d. Callers add WHERE and ORDER BY, naming columns as t.<name>.
template <class Row>
std::string SelectFrom() {
  std::string list, join;
  for (const Selected& column : SelectedColumns<Row>()) {
    if (!list.empty()) list += ", ";
    if (column.kept == Kept::kRecord) {
      list += kRecordColumns;
      join = " LEFT JOIN device_records d ON d.id = t." + std::string(column.name);
    } else {
      list += "t.";
      list += column.name;
    }
  }
  return "SELECT " + list + " FROM " + std::string(Table<Row>::kName) + " t" + join;
}

// Reads the column at `at` into `field`; how many selected columns it took.
template <class Field>
int ReadColumn(const sqlite::Statement& s, int at, Field& field) {
  constexpr Kept kKept = KeptAs<Field>();
  if constexpr (kKept == Kept::kInteger) {
    field = static_cast<Field>(s.ColumnInt(at));
  } else if constexpr (kKept == Kept::kOptionalInteger) {
    field = s.IsNull(at) ? std::nullopt : std::optional<std::int64_t>(s.ColumnInt(at));
  } else if constexpr (kKept == Kept::kNarrowText) {
    field = ColumnNarrow(s, at);
  } else if constexpr (kKept == Kept::kWideText) {
    field = ColumnWide(s, at);
  } else if constexpr (kKept == Kept::kPlainText) {
    field = s.ColumnBytes(at);
  } else {
    field = ReadRecord(s, at);
    return kRecordColumnCount;
  }
  return 1;
}

// Reads a row that SelectFrom<Row>() selected.
template <class Row>
Row ReadRow(const sqlite::Statement& s) {
  Row row;
  int at = 0;
  ForEachColumn<Row>([&](const auto& column) { at += ReadColumn(s, at, row.*column.field); });
  return row;
}

// Binds `field` as parameter `index`; a record column binds `recordId`.
template <class Field>
int BindColumn(sqlite::Statement& s, int index, const Field& field,
               const std::optional<std::int64_t>& recordId) {
  constexpr Kept kKept = KeptAs<Field>();
  if constexpr (kKept == Kept::kInteger) {
    return s.BindInt(index, field);
  } else if constexpr (kKept == Kept::kOptionalInteger) {
    return field ? s.BindInt(index, *field) : s.BindNull(index);
  } else if constexpr (kKept == Kept::kNarrowText) {
    return BindNarrow(s, index, field);
  } else if constexpr (kKept == Kept::kWideText) {
    return BindWide(s, index, field);
  } else if constexpr (kKept == Kept::kPlainText) {
    return s.BindText(index, field);
  } else {
    return recordId ? s.BindInt(index, *recordId) : s.BindNull(index);
  }
}

// Rows are inserted with every column but the id, which SQLite assigns.
template <class Row>
inline constexpr int kInsertedColumns = static_cast<int>(kColumnCount<Row>) - 1;

// "INSERT INTO <table> (<every column but the id>)", the head of an insert of Row.
template <class Row>
std::string InsertHead() {
  std::string list;
  for (const Selected& column : SelectedColumns<Row>()) {
    if (column.position == 0) continue;  // the id
    if (!list.empty()) list += ", ";
    list += column.name;
  }
  return "INSERT INTO " + std::string(Table<Row>::kName) + " (" + list + ")";
}

// "(?, ?, ...)": the parameters of one row of `count` columns.
inline std::string Placeholders(int count) {
  std::string row = "(?";
  for (int i = 1; i < count; ++i) row += ", ?";
  return row + ")";
}

// The insert of one row of Row.
template <class Row>
std::string InsertOne() {
  return InsertHead<Row>() + " VALUES " + Placeholders(kInsertedColumns<Row>);
}

// Binds every column of `row` but its id as the parameters after `base`, in the table's
// order; a record column takes `recordId`. Binding fails only for an index out of range or
// for want of memory; false then.
template <class Row>
bool BindRow(sqlite::Statement& s, int base, const Row& row,
             const std::optional<std::int64_t>& recordId = std::nullopt) {
  int index = base;
  int rc = SQLITE_OK;
  bool id = true;
  ForEachColumn<Row>([&](const auto& column) {
    if (std::exchange(id, false)) return;  // SQLite assigns the id
    ++index;
    if (rc == SQLITE_OK) rc = BindColumn(s, index, row.*column.field, recordId);
  });
  return rc == SQLITE_OK;
}

}  // namespace gndd_store::columns
