/*
 * Parses JSON text into a DOM while noting where values and keys start, then turns JSON pointers
 * into line and column. The SAX parser reads through TrackingIterator, which writes its progress
 * to a shared pointer, and reports tokens to PositionRecorder. The recorder steps back from that
 * point to the token's start and appends a node to a flat list in text order, where a container's
 * end index skips its subtree. Find() walks that list for ValueAt() and KeyAt(). The line starts
 * must be filled before parsing, because errors met during the parse are given positions at once.
 */
#include "scenario/json_positions.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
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

  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  // Compares the position alone; the shared counter is the same for both ends of the input.
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  // Copies of the iterator share this target, so the recorder sees the progress whichever copy the
  // parser advances.
  const char** furthest_;
};

std::vector<std::size_t> LineStarts(std::string_view text) {
  // The leading 0 gives even an empty text a first line. "ab\ncd" yields 0 and 3.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The scan back over a number stops at the first character outside this set, which holds no
// whitespace, bracket, comma or colon, so it cannot run into a neighbouring token.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Builds the document like nlohmann's own DOM parser, noting where each token starts. The
// parser has read just past a token when it reports it (one character further for numbers,
// which end only at the next character), so each start is found by stepping back over the
// token.
class PositionRecorder {
 public:
  using Node = PositionedJson::Node;

  PositionRecorder(std::string_view text, const char** furthest, PositionedJson& out)
      : text_(text), furthest_(furthest), out_(out) {}

  bool null() { return Value(nullptr, StartOfLiteral(4)); }
  // "true" takes 4 bytes and "false" 5, so a literal's start needs no scan.
  bool boolean(bool value) { return Value(value, StartOfLiteral(value ? 4 : 5)); }
  bool number_integer(json::number_integer_t value) { return Value(value, StartOfNumber()); }
  bool number_unsigned(json::number_unsigned_t value) { return Value(value, StartOfNumber()); }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return Value(value, StartOfNumber());
  }
  bool string(json::string_t& value) { return Value(std::move(value), StartOfString()); }
  bool binary(json::binary_t&) { return false; }  // not produced by the text parser

  bool start_object(std::size_t) { return Open(json::object(), Node::Kind::kObject); }
  bool start_array(std::size_t) { return Open(json::array(), Node::Kind::kArray); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(json::string_t& key) {
    const std::size_t at = StartOfString();
    // The check has to happen here: the assignment in Place() would silently overwrite the first
    // value. A key is reported just inside an open object, so the stack is not empty.
    if (stack_.back().value->contains(key)) {
      error_ = JsonSyntaxError{out_.PositionOf(at), "duplicate field \"" + key + "\""};
      return false;
    }
    // The value arrives in a later call, so key and offset wait here until Place() attaches them
    // to its node.
    pendingKeyOffset_ = at;
    pendingKey_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    std::string message = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    if (const auto colon = message.find(": "); colon != std::string::npos) {
      // Leaves "syntax error ..." of the example above; the place goes into the error's position
      // instead.
      message.erase(0, colon + 2);
    }
    // The parser counts the characters it has read, so the last one read is at that count less
    // one. Zero stays zero, as the subtraction would wrap.
    error_ = JsonSyntaxError{out_.PositionOf(position == 0 ? 0 : position - 1), message};
    return false;
  }

  const std::optional<JsonSyntaxError>& error() const { return error_; }

 private:
  struct Frame {
    // Stays valid while the frame is on the stack: the parent gets no further member until this
    // container closes, so its storage does not move.
    json* value;
    // An index and not a pointer, because the node list grows and may move while the container is
    // open.
    std::size_t node;
  };

  std::size_t Offset() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

  std::size_t StartOfLiteral(std::size_t length) const { return Offset() - length; }

  std::size_t StartOfNumber() const {
    std::size_t end = Offset();
    // In "[12,3]" the parser has read 4 bytes when it reports 12. The comma at offset 3 is dropped
    // here, and the loop below steps over both digits to offset 1. A number that ends the text has
    // no lookahead to drop.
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
      // An odd run of backslashes means the quote is escaped and belongs to the string. In "a\"b"
      // the inner quote has one before it, so the scan goes on to the opening quote, which has
      // none.
      if (backslashes % 2 == 0) return at;
    }
    return 0;
  }

  // Places a new value in the current container, notes its node, and returns the value.
  json* Place(json value, Node::Kind kind, std::size_t start) {
    Node node;
    node.kind = kind;
    node.valueOffset = start;
    // Right for a scalar, whose subtree is itself alone; Close() sets it anew for a container once
    // its members are in.
    node.end = out_.nodes.size() + 1;
    json* slot = nullptr;
    if (stack_.empty()) {
      out_.value = std::move(value);
      slot = &out_.value;
    } else if (json& parent = *stack_.back().value; parent.is_object()) {
      node.hasKey = true;
      node.keyOffset = pendingKeyOffset_;
      // Keys lie end to end in one string, so the node stores where its key begins and how long it
      // is.
      node.keyBegin = out_.keys.size();
      node.keyLength = pendingKey_.size();
      out_.keys += pendingKey_;
      slot = &(parent[pendingKey_] = std::move(value));
    } else {
      parent.push_back(std::move(value));
      slot = &parent.back();
    }
    // Appended before any child is placed, which keeps the list in text order and lets Open() take
    // the last index as its own.
    out_.nodes.push_back(node);
    return slot;
  }

  bool Value(json value, std::size_t start) {
    Place(std::move(value), Node::Kind::kScalar, start);
    return true;
  }

  bool Open(json container, Node::Kind kind) {
    // The bracket just read is a single byte.
    const std::size_t start = Offset() - 1;
    // With 64 containers open, a further one would be level 65. Refusing it before Place() keeps
    // it out of the document.
    if (stack_.size() >= kMaxJsonDepth) {
      error_ = JsonSyntaxError{
          out_.PositionOf(start),
          "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels of arrays and objects"};
      return false;
    }
    json* slot = Place(std::move(container), kind, start);
    stack_.push_back({slot, out_.nodes.size() - 1});
    return true;
  }

  bool Close() {
    const std::size_t index = stack_.back().node;
    stack_.pop_back();
    Node& node = out_.nodes[index];
    node.end = out_.nodes.size();
    if (node.kind == Node::Kind::kArray) {
      // Inner arrays have closed and stored their elements by now, and this array's are added in
      // one go, so they lie side by side from here.
      node.firstElement = out_.elements.size();
      // Hopping by end index passes over grandchildren. For [1,[2,3],4] the nodes are 0 to 5, and
      // the elements stored are 1, 2 and 5.
      for (std::size_t child = index + 1; child < node.end; child = out_.nodes[child].end) {
        out_.elements.push_back(child);
      }
      out_.nodes[index].elementCount = out_.elements.size() - out_.nodes[index].firstElement;
    }
    return true;
  }

  std::string_view text_;
  const char** furthest_;
  PositionedJson& out_;
  std::vector<Frame> stack_;  // at most kMaxJsonDepth
  std::string pendingKey_;
  std::size_t pendingKeyOffset_ = 0;
  std::optional<JsonSyntaxError> error_;
};

// "a~1b" -> "a/b", "~0" -> "~".
std::string UnescapeToken(std::string_view token) {
  std::string out;
  // One pass from left to right, so "~01" becomes "~1" and is not unescaped again to "/". A tilde
  // before another character stays as it is.
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// The child of `parent` named by `token`, or nodes.size() when there is none.
std::size_t Child(const PositionedJson& doc, std::size_t parent, const std::string& token) {
  const auto& nodes = doc.nodes;
  const PositionedJson::Node& container = nodes[parent];
  if (container.kind == PositionedJson::Node::Kind::kScalar) return nodes.size();
  if (container.kind == PositionedJson::Node::Kind::kArray) {
    std::size_t wanted = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), wanted);
    // The whole token must be a number within the array: "", "3x" and "-1" name no element.
    if (error != std::errc() || end != token.data() + token.size() ||
        wanted >= container.elementCount) {
      return nodes.size();
    }
    return doc.elements[container.firstElement + wanted];
  }
  // Object members are searched one after another, each step skipping a member's subtree.
  for (std::size_t child = parent + 1; child < container.end; child = nodes[child].end) {
    if (std::string_view(doc.keys).substr(nodes[child].keyBegin, nodes[child].keyLength) == token) {
      return child;
    }
  }
  return nodes.size();
}

// The node at `pointer`, or the deepest one on its way; with `exact` whether it was found.
std::size_t Find(const PositionedJson& doc, const std::string& pointer, bool& exact) {
  exact = false;
  std::size_t node = 0;
  std::size_t at = 0;
  while (at < pointer.size()) {
    // For "/steps/3" the first round takes "steps" up to offset 6 and the second takes "3" up to
    // the end. An empty pointer skips the loop and gives the root, node 0.
    const std::size_t next = std::min(pointer.find('/', at + 1), pointer.size());
    const std::size_t child =
        Child(doc, node, UnescapeToken(std::string_view(pointer).substr(at + 1, next - at - 1)));
    // A missing child ends the walk at its nearest existing ancestor, so an error about an absent
    // field still has a place to point to.
    if (child == doc.nodes.size()) return node;
    node = child;
    at = next;
  }
  exact = true;
  return node;
}

}  // namespace

SourcePosition PositionedJson::PositionOf(std::size_t offset) const {
  if (lineStarts.empty()) return {};
  const auto next = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
  const auto line = static_cast<std::size_t>(next - lineStarts.begin());
  return {line, offset - lineStarts[line - 1] + 1};
}

SourcePosition PositionedJson::ValueAt(const std::string& pointer) const {
  if (nodes.empty()) return {};
  bool exact = false;
  return PositionOf(nodes[Find(*this, pointer, exact)].valueOffset);
}

SourcePosition PositionedJson::KeyAt(const std::string& pointer) const {
  if (nodes.empty()) return {};
  bool exact = false;
  const Node& node = nodes[Find(*this, pointer, exact)];
  // If the walk stopped early, the node is an enclosing value, and its own key would be the wrong
  // place to name.
  return PositionOf(exact && node.hasKey ? node.keyOffset : node.valueOffset);
}

std::variant<PositionedJson, JsonSyntaxError> ParseJsonWithPositions(std::string_view text) {
  PositionedJson parsed;
  parsed.lineStarts = LineStarts(text);
  const char* furthest = text.data();
  PositionRecorder recorder(text, &furthest, parsed);
  const bool ok = json::sax_parse(TrackingIterator(text.data(), &furthest),
                                  TrackingIterator(text.data() + text.size(), &furthest), &recorder,
                                  json::input_format_t::json, /*strict=*/true);
  // The parser takes a NUL byte for the end of its input: it stops there, and a document
  // complete before it would be taken, the rest of the file ignored. JSON text holds no NUL,
  // so one is an error where it stands, unless the parser found another before it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    const SourcePosition at = parsed.PositionOf(nul);
    const auto before = [&](const SourcePosition& p) {
      return p.line < at.line || (p.line == at.line && p.column < at.column);
    };
    // An error the parser found strictly before the NUL is kept, as it comes first in the text.
    // One at the NUL or after it gives way to this message.
    if (ok || !recorder.error() || !before(recorder.error()->at)) {
      return JsonSyntaxError{at,
                             "a NUL byte, which JSON text may not hold (in a string, write "
                             "\\u0000)"};
    }
  }
  if (ok) return parsed;
  if (recorder.error()) return *recorder.error();
  // Reached when the parse failed and the recorder noted no error, so there is no position to
  // give.
  return JsonSyntaxError{{}, "the text is not JSON"};
}

std::string ChildPointer(const std::string& parent, const std::string& key) {
  std::string escaped;
  // Escaping one character at a time keeps the tilde of a new "~1" from being escaped again. Key
  // "a/b" below "/x" gives "/x/a~1b".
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
