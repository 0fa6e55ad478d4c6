// Parses JSON into nlohmann::json and remembers where in the text each value and each
// object key starts, so that errors found later can name a line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scenario/source_position.h"

namespace numora_sim {

// Containers may nest this deep (the document itself is level 1); deeper is an error, so
// that hostile input cannot make the parse or later walks of the document recurse or grow
// without bound.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct PositionedJson {
  nlohmann::json value;

  // Where the value (or, when asked, the key) at a JSON pointer ("/steps/3/state"; "" is
  // the document itself) starts; the nearest enclosing value that exists otherwise.
  SourcePosition ValueAt(const std::string& pointer) const;
  SourcePosition KeyAt(const std::string& pointer) const;

  // The document's values in text order, each with its subtree after it: memory grows with
  // the number of values, whatever the depth or the length of the keys.
  struct Node {
    enum class Kind : std::uint8_t { kScalar, kArray, kObject };
    Kind kind = Kind::kScalar;
    bool hasKey = false;          // a member of an object
    std::size_t valueOffset = 0;  // byte offset where the value starts
    std::size_t keyOffset = 0;    // of its key's opening quote, for members of an object
    std::size_t keyBegin = 0;     // its key in `keys`, for members of an object
    std::size_t keyLength = 0;
    std::size_t end = 0;           // index of the first node after this one's subtree
    std::size_t firstElement = 0;  // an array's elements in `elements`
    std::size_t elementCount = 0;
  };
  std::vector<Node> nodes;
  std::vector<std::size_t> elements;    // node indices of each array's elements, array by array
  std::string keys;                     // the object keys, one after another
  std::vector<std::size_t> lineStarts;  // byte offset of each line's first character

  SourcePosition PositionOf(std::size_t offset) const;
};

struct JsonSyntaxError {
  SourcePosition at;
  std::string message;
};

// Strict JSON: no comments, no trailing commas; a key that appears twice in one object is
// an error too, and so is nesting deeper than kMaxJsonDepth, and a NUL byte anywhere.
std::variant<PositionedJson, JsonSyntaxError> ParseJsonWithPositions(std::string_view text);

// "/a/b" + "c" -> "/a/b/c", escaping "~" and "/" as JSON pointers do.
std::string ChildPointer(const std::string& parent, const std::string& key);
std::string ChildPointer(const std::string& parent, std::size_t index);

}  // namespace numora_sim
