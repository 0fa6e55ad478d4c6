// A row that columns::SelectFrom<Row>() selected, as the JSON of a batch file's line: the
// object of format 1 (and of the session in every batch's first line) or the array of
// format 2, with the column names that format 2's first line lists.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "../../common/row_columns.h"
#include "../../common/sqlite.h"
#include "json_line.h"

namespace gndd_store {

// The "kind" of each row's line; a session has none, it is part of the batch's first line.
template <class Row>
constexpr std::string_view kLineKind = {};
template <>
constexpr std::string_view kLineKind<DeviceReportRow> = "device_report";
template <>
constexpr std::string_view kLineKind<EventRow> = "event";
template <>
constexpr std::string_view kLineKind<DataFileRow> = "data_file";

namespace row_lines {

// A member of a row's JSON object: its key, and the selected column it comes from, or the
// row's kind.
struct Member {
  std::string_view key;
  int column = 0;
  columns::Kept kept = columns::Kept::kInteger;
  bool isKind = false;
};

// The members of a row's object in byte order of their keys: its kind, then every column
// but session_id and batch_id (the batch says both), the record under "record".
template <class Row>
struct Members {
  static constexpr auto kAll = [] {
    std::array<Member, columns::kColumnCount<Row> + 1> members{};
    std::size_t n = 0;
    if (!kLineKind<Row>.empty()) members[n++] = Member{"kind", 0, {}, true};
    for (const columns::Selected& c : columns::SelectedColumns<Row>()) {
      if (c.name == "session_id" || c.name == "batch_id") continue;
      const bool record = c.kept == columns::Kept::kRecord;
      members[n++] = Member{record ? "record" : c.name, c.position, c.kept, false};
    }
    std::sort(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(n),
              [](const Member& a, const Member& b) { return a.key < b.key; });
    return std::pair{members, n};
  }();
  static constexpr std::span<const Member> kInOrder{kAll.first.data(), kAll.second};
};

}  // namespace row_lines

// Format 1's object of the row that `s` selected.
template <class Row>
void RowObject(JsonLine& line, const sqlite::Statement& s) {
  line.BeginObject();
  for (const row_lines::Member& member : row_lines::Members<Row>::kInOrder) {
    line.Key(member.key);
    if (member.isKind) {
      line.String(kLineKind<Row>);
    } else {
      line.SelectedColumn(s, member.column, member.kept);
    }
  }
  line.EndObject();
}

// Format 2: the row's kind, then its values in the order of its object's keys; the record
// as the number of the batch's device_record line that holds it (`recordRef`), or null.
template <class Row>
void RowArray(JsonLine& line, const sqlite::Statement& s, std::int64_t recordRef) {
  line.BeginArray().Element().String(kLineKind<Row>);
  for (const row_lines::Member& member : row_lines::Members<Row>::kInOrder) {
    if (member.isKind) continue;
    line.Element();
    if (member.kept != columns::Kept::kRecord) {
      line.SelectedColumn(s, member.column, member.kept);
    } else if (s.IsNull(member.column)) {
      line.Null();
    } else {
      line.Int(recordRef);
    }
  }
  line.EndArray();
}

// The column names of Row's format 2 lines, as the batch's first line lists them.
template <class Row>
void ColumnNames(JsonLine& line) {
  line.BeginArray();
  for (const row_lines::Member& member : row_lines::Members<Row>::kInOrder) {
    if (!member.isKind) line.Element().String(member.key);
  }
  line.EndArray();
}

// Where the record of Row's selected columns starts; -1 for a row without one.
template <class Row>
constexpr int RecordColumn() {
  for (const row_lines::Member& member : row_lines::Members<Row>::kInOrder) {
    if (!member.isKind && member.kept == columns::Kept::kRecord) return member.column;
  }
  return -1;
}

}  // namespace gndd_store
