// What the store must hold for the texts a call passed, worked out without the store's own
// code: well-formedness by the Unicode standard's table of byte sequences, the class each
// value takes in the database, and the JSON forms batch files write.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "statistics_library/call_script.h"

namespace store_fuzz {

// A text as the library read it (null: a null pointer).
using Narrow = std::optional<std::string_view>;
using Wide = std::optional<std::u16string_view>;

bool IsWellFormedUtf8(std::string_view bytes);
bool IsWellFormedUtf16(std::u16string_view units);
// Of well-formed units only.
std::string Utf8Of(std::u16string_view units);
std::string LowerHex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

// A value as SQLite holds it: its class, and its bytes or number.
struct StoredValue {
  enum class Class { kNull, kInteger, kText, kBlob };
  Class type = Class::kNull;
  std::int64_t number = 0;
  std::string bytes;

  static StoredValue Null() { return {}; }
  static StoredValue Integer(std::int64_t n) { return {Class::kInteger, n, {}}; }
  static StoredValue Text(std::string_view t) { return {Class::kText, 0, std::string(t)}; }
  // NULL for nullopt; for the optional integer columns (session, batch, size).
  static StoredValue OptionalInteger(const std::optional<std::int64_t>& n) {
    return n ? Integer(*n) : Null();
  }

  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

// Null is NULL, empty is an empty TEXT, well-formed UTF-8 is TEXT, any other bytes a BLOB of
// exactly those bytes.
StoredValue StoredNarrow(const Narrow& text);
// Well-formed UTF-16 is TEXT (as UTF-8), anything else a BLOB of its UTF-16LE code units.
StoredValue StoredWide(const Wide& text);
// For messages: the class, the size and the start of the bytes.
std::string Describe(const StoredValue& value);

// null, "text", {"hex": ...} and {"utf16le_hex": ...}.
nlohmann::json NarrowJson(const Narrow& text);
nlohmann::json WideJson(const Wide& text);
// The record as a batch row carries it; null when the call passed none.
nlohmann::json RecordJson(const RecordArg& record);

}  // namespace store_fuzz
