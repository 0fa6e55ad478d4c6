/*
 * Appends JSON to out_ piece by piece, with first_ telling whether the next key or element needs a
 * comma before it. Values write no comma themselves, so Key() or Element() must come before each
 * value inside an object or array. The column methods read the statement's current row and choose
 * the JSON form by what is stored there. Those for a device record share one order of slots,
 * whether they write an object, bare values or the names.
 */
#include "json_line.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "../../common/record_columns.h"
#include "../../common/stored_text.h"
#include "../../common/unicode.h"

namespace gndd_store {

// BeginObject().Key("a").Int(1).Key("b") gives {"a":1,"b": because Int() clears first_ and the
// second Key() then puts the comma.
void JsonLine::Separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

JsonLine& JsonLine::BeginObject() {
  out_ += '{';
  first_ = true;
  return *this;
}

JsonLine& JsonLine::EndObject() {
  out_ += '}';
  // The closed object is itself a value of whatever holds it, so a comma is due next; this is why
  // no stack of levels is needed.
  first_ = false;
  return *this;
}

JsonLine& JsonLine::BeginArray() {
  out_ += '[';
  first_ = true;
  return *this;
}

JsonLine& JsonLine::EndArray() {
  out_ += ']';
  first_ = false;
  return *this;
}

JsonLine& JsonLine::Element() {
  Separate();
  first_ = true;  // the value follows without a comma
  return *this;
}

JsonLine& JsonLine::Key(std::string_view key) {
  Separate();
  String(key);
  out_ += ':';
  first_ = true;  // the value follows without a comma
  return *this;
}

JsonLine& JsonLine::Int(std::int64_t value) {
  // The longest int64 takes 20 characters with its sign, so to_chars() cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  first_ = false;
  return *this;
}

JsonLine& JsonLine::Null() {
  out_ += "null";
  first_ = false;
  return *this;
}

// Copies runs of plain bytes at once: for a"b the quote at index 1 flushes a, plain moves to 2,
// and the append after the loop writes b. Bytes from 0x80 up pass unchanged, so the caller must
// hand in valid UTF-8.
JsonLine& JsonLine::String(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t plain = 0;  // start of the run of bytes that need no escape
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out_.append(utf8.data() + plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        out_.append(escaped, sizeof escaped);
      }
    }
  }
  out_.append(utf8.data() + plain, utf8.size() - plain);
  out_ += '"';
  first_ = false;
  return *this;
}

// Wraps the digits in an object so that a reader can tell them from real text: the bytes c3 28,
// which are not valid UTF-8, become {"hex":"c328"}.
JsonLine& JsonLine::Hex(std::string_view key, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  BeginObject().Key(key);
  out_ += '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out_ += kHex[byte >> 4];
    out_ += kHex[byte & 0xF];
  }
  out_ += '"';
  return EndObject();
}

JsonLine& JsonLine::NarrowColumn(const sqlite::Statement& s, int column) {
  if (s.IsNull(column)) return Null();
  const std::string_view bytes = s.ColumnView(column);
  return IsValidUtf8(bytes) ? String(bytes) : Hex("hex", bytes);
}

JsonLine& JsonLine::WideColumn(const sqlite::Statement& s, int column) {
  const WideText text = ColumnWide(s, column);
  if (!text) return Null();
  // Text that does not convert to UTF-8 is written as the hex of its bytes instead, under a key
  // that names the encoding.
  if (const auto utf8 = Utf16ToUtf8(*text)) return String(*utf8);
  return Hex("utf16le_hex", Utf16ToLittleEndianBytes(*text));
}

JsonLine& JsonLine::OptionalIntColumn(const sqlite::Statement& s, int column) {
  return s.IsNull(column) ? Null() : Int(s.ColumnInt(column));
}

namespace {

// The record's slots in the byte order of their names, the order of a JSON object's keys.
constexpr std::array<devinfo::Slot, devinfo::kSlotCount> kSlotsByName = [] {
  // Sorts a copy at compile time. Only the order of writing changes, as slot.number still leads to
  // the slot's column.
  auto slots = devinfo::kSlots;
  std::sort(slots.begin(), slots.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return slots;
}();

}  // namespace

JsonLine& JsonLine::SelectedColumn(const sqlite::Statement& s, int column, columns::Kept kept) {
  switch (kept) {
    case columns::Kept::kInteger:
      return Int(s.ColumnInt(column));
    case columns::Kept::kOptionalInteger:
      return OptionalIntColumn(s, column);
    case columns::Kept::kNarrowText:
      return NarrowColumn(s, column);
    case columns::Kept::kWideText:
      return WideColumn(s, column);
    case columns::Kept::kPlainText:
      return String(s.ColumnView(column));
    case columns::Kept::kRecord:
      break;
  }
  return RecordColumns(s, column);
}

void JsonLine::SlotValue(const sqlite::Statement& s, int c, const devinfo::Slot& slot) {
  // With the id at column 5, slot number 0 is column 6 and number 3 is column 9.
  const int column = c + 1 + static_cast<int>(slot.number);  // after the record's id
  if (slot.kind == devinfo::SlotKind::kText) {
    NarrowColumn(s, column);
  } else if (slot.isSigned) {
    // Narrowing to 32 bits makes the slot's signedness decide: a stored 4294967295 is written as
    // -1 here, and a stored -1 as 4294967295 below.
    Int(static_cast<std::int32_t>(s.ColumnInt(column)));
  } else {
    Int(static_cast<std::uint32_t>(s.ColumnInt(column)));
  }
}

JsonLine& JsonLine::RecordColumns(const sqlite::Statement& s, int c) {
  // A null id means the row has no record, and its slots are not read.
  if (s.IsNull(c)) return Null();
  BeginObject();
  for (const devinfo::Slot& slot : kSlotsByName) {
    Key(slot.name);
    SlotValue(s, c, slot);
  }
  return EndObject();
}

// Unlike RecordColumns() this does not look for a null id, so the caller must know that there is a
// record.
JsonLine& JsonLine::RecordValues(const sqlite::Statement& s, int c) {
  BeginArray();
  for (const devinfo::Slot& slot : kSlotsByName) {
    Element();
    SlotValue(s, c, slot);
  }
  return EndArray();
}

// `first` names whatever the caller puts ahead of the slots; the names after it stand in the same
// order as the values of RecordValues().
JsonLine& JsonLine::RecordSlotNames(std::string_view first) {
  BeginArray().Element().String(first);
  for (const devinfo::Slot& slot : kSlotsByName) Element().String(slot.name);
  return EndArray();
}

}  // namespace gndd_store
