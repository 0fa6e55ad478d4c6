/*
 * Runs nlohmann's SAX parser over the text through an iterator that publishes how far it has read,
 * and builds the document in the parser's callbacks. Each callback works out where its token began
 * from that offset and the source text, then stores the value together with its line and column.
 * Open containers form a stack whose top receives the next value. The published offset is a local
 * variable of ParseJsonWithPositions, so iterators and recorder are usable only during that call.
 * Later lookups go by JSON pointer and fall back to enclosing values.
 */
#include "json_positions.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace numora_sim {
namespace {

using nlohmann::json;

// A plain character iterator that tells a shared counter how far the parser has read.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Copies share the same counter, so the offset stays current although the parser works on its
  // own copy of the iterator.
  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    // Goes through the prefix form so that this step is published too.
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// Keeps the offset of the first byte of each line in ascending order, which allows a binary
// search.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }
  SourcePosition At(std::size_t offset) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const auto line = static_cast<std::size_t>(next - starts_.begin());
    return {line, offset - starts_[line - 1] + 1};
  }

 private:
  std::vector<std::size_t> starts_;
};

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Builds the document like nlohmann's own DOM parser, noting where each token starts. The
// parser has read just past a token when it reports it (one character further for numbers,
// which end only at the next character), so each start is found by stepping back over the
// token.
class PositionRecorder {
 public:
  PositionRecorder(std::string_view text, const char** furthest, PositionedJson& out)
      : text_(text), furthest_(furthest), lines_(text), out_(out) {}

  bool null() { return Value(nullptr, StartOfLiteral(4)); }
  bool boolean(bool value) { return Value(value, StartOfLiteral(value ? 4 : 5)); }
  bool number_integer(json::number_integer_t value) { return Value(value, StartOfNumber()); }
  bool number_unsigned(json::number_unsigned_t value) { return Value(value, StartOfNumber()); }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return Value(value, StartOfNumber());
  }
  bool string(json::string_t& value) { return Value(std::move(value), StartOfString()); }
  bool binary(json::binary_t&) { return false; }  // not produced by the text parser

  // The parser has just read the opening bracket and nothing beyond it, so the container starts
  // one byte back.
  bool start_object(std::size_t) { return Open(json::object(), Offset() - 1); }
  bool start_array(std::size_t) { return Open(json::array(), Offset() - 1); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(json::string_t& key) {
    Frame& frame = stack_.back();
    const std::string pointer = ChildPointer(frame.pointer, key);
    // Earlier members are already in the object, so a repeated key shows up here, before its value
    // is read and could replace the first. Returning false stops the parser.
    if (frame.value->contains(key)) {
      duplicate_ = JsonSyntaxError{lines_.At(StartOfString()), "duplicate field \"" + key + "\""};
      return false;
    }
    out_.keys[pointer] = lines_.At(StartOfString());
    pendingKey_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    std::string message = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    if (const auto colon = message.find(": "); colon != std::string::npos) {
      // Drops nlohmann's prefix with its own line and column, since the position is reported
      // separately; the example above leaves "syntax error ...".
      message.erase(0, colon + 2);
    }
    // The parser counts the bytes it has read, so position 3 means the byte at offset 2. Position
    // 0 has no byte before it and stays 0.
    syntax_ = JsonSyntaxError{lines_.At(position == 0 ? 0 : position - 1), message};
    return false;
  }

  std::optional<JsonSyntaxError> error() const {
    // A duplicate key ends the parse by the return value of key(), without a call to parse_error,
    // so it is kept separately.
    if (duplicate_) return duplicate_;
    return syntax_;
  }

 private:
  // value points into the document being built. It stays valid while the frame is open because the
  // parent container receives no further child until this one is closed.
  struct Frame {
    json* value;
    std::string pointer;
  };

  std::size_t Offset() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

  std::size_t StartOfLiteral(std::size_t length) const { return Offset() - length; }

  std::size_t StartOfNumber() const {
    std::size_t end = Offset();
    // In "[12,3]" the parser has read the comma when it reports 12, so the offset is 4. The comma
    // is skipped, and stepping back over the digits gives 1. A number that ends the text has no
    // such extra character, hence the test.
    if (end > 0 && end <= text_.size() && !IsNumberChar(text_[end - 1])) --end;  // lookahead
    while (end > 0 && IsNumberChar(text_[end - 1])) --end;
    return end;
  }

  // From just past the closing quote back to the opening one, over escaped quotes.
  std::size_t StartOfString() const {
    std::size_t at = Offset() - 1;  // the closing quote
    while (at > 0) {
      --at;
      if (text_[at] != '"') continue;
      std::size_t backslashes = 0;
      while (at > backslashes && text_[at - 1 - backslashes] == '\\') ++backslashes;
      // A quote after an odd number of backslashes is escaped and belongs to the string. In "a\"b"
      // with its outer quotes, the inner quote follows one backslash and is passed over; the first
      // quote follows none and is the start.
      if (backslashes % 2 == 0) return at;
    }
    return 0;
  }

  // Places a new value in the current container and returns it with its pointer.
  std::pair<json*, std::string> Place(json value) {
    // An empty stack means that this value is the document itself, whose pointer is the empty
    // string.
    if (stack_.empty()) {
      out_.value = std::move(value);
      return {&out_.value, ""};
    }
    Frame& frame = stack_.back();
    if (frame.value->is_object()) {
      // key() has rejected repeats, so this creates a new member. The pending key is used up here,
      // before the keys of a nested object overwrite it.
      json& slot = (*frame.value)[pendingKey_];
      slot = std::move(value);
      return {&slot, ChildPointer(frame.pointer, pendingKey_)};
    }
    frame.value->push_back(std::move(value));
    return {&frame.value->back(), ChildPointer(frame.pointer, frame.value->size() - 1)};
  }

  bool Value(json value, std::size_t start) {
    const auto placed = Place(std::move(value));
    out_.values[placed.second] = lines_.At(start);
    return true;
  }

  bool Open(json container, std::size_t start) {
    const auto [slot, pointer] = Place(std::move(container));
    out_.values[pointer] = lines_.At(start);
    // Pushed only after placing, so that the container lands in its parent and the values that
    // follow land in the container.
    stack_.push_back({slot, pointer});
    return true;
  }

  bool Close() {
    // The container was put into its parent when it was opened, so closing only makes the parent
    // current again.
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char** furthest_;
  LineIndex lines_;
  PositionedJson& out_;
  std::vector<Frame> stack_;
  std::string pendingKey_;
  std::optional<JsonSyntaxError> syntax_, duplicate_;
};

SourcePosition Nearest(const std::map<std::string, SourcePosition>& positions,
                       std::string pointer) {
  for (;;) {
    const auto it = positions.find(pointer);
    if (it != positions.end()) return it->second;
    if (pointer.empty()) return {};
    pointer.erase(pointer.rfind('/'));
  }
}

}  // namespace

SourcePosition PositionedJson::ValueAt(const std::string& pointer) const {
  return Nearest(values, pointer);
}

SourcePosition PositionedJson::KeyAt(const std::string& pointer) const {
  const auto it = keys.find(pointer);
  return it != keys.end() ? it->second : ValueAt(pointer);
}

std::variant<PositionedJson, JsonSyntaxError> ParseJsonWithPositions(std::string_view text) {
  PositionedJson parsed;
  // Must start at the beginning of the text, since offsets are measured as the distance from
  // there.
  const char* furthest = text.data();
  PositionRecorder recorder(text, &furthest, parsed);
  const bool ok = json::sax_parse(TrackingIterator(text.data(), &furthest),
                                  TrackingIterator(text.data() + text.size(), &furthest), &recorder,
                                  json::input_format_t::json, /*strict=*/true);
  if (ok) return parsed;
  if (auto error = recorder.error()) return *error;
  return JsonSyntaxError{{}, "the text is not JSON"};
}

std::string ChildPointer(const std::string& parent, const std::string& key) {
  std::string escaped;
  // Working one character at a time keeps the added tildes from being escaped again: "a/b~c"
  // becomes "a~1b~0c".
  for (const char c : key) {
    if (c == '~') {
      escaped += "~0";
    } else if (c == '/') {
      escaped += "~1";
    } else {
      escaped += c;
    }
  }
  return parent + "/" + escaped;
}

std::string ChildPointer(const std::string& parent, std::size_t index) {
  return parent + "/" + std::to_string(index);
}

}  // namespace numora_sim
