// Parses JSON into nlohmann::json and remembers where in the text each value and each
// object key starts, so that errors found later can name a line and column.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace numora_sim {

struct SourcePosition {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in bytes
};

struct PositionedJson {
  nlohmann::json value;
  // Keyed by JSON pointer ("/steps/3/state"); "" is the document itself.
  std::map<std::string, SourcePosition> values;
  std::map<std::string, SourcePosition> keys;

  // Where the value (or, when asked, the key) at `pointer` starts; the nearest enclosing
  // value that has a position otherwise.
  SourcePosition ValueAt(const std::string& pointer) const;
  SourcePosition KeyAt(const std::string& pointer) const;
};

struct JsonSyntaxError {
  SourcePosition at;
  std::string message;
};

// Strict JSON: no comments, no trailing commas; a key that appears twice in one object is
// an error too.
std::variant<PositionedJson, JsonSyntaxError> ParseJsonWithPositions(std::string_view text);

// "/a/b" + "c" -> "/a/b/c", escaping "~" and "/" as JSON pointers do.
std::string ChildPointer(const std::string& parent, const std::string& key);
std::string ChildPointer(const std::string& parent, std::size_t index);

}  // namespace numora_sim
