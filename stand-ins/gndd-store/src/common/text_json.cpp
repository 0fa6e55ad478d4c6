#include "gndd_store/text_json.h"

#include <algorithm>
#include <cstdio>

#include "unicode.h"

namespace gndd_store {

nlohmann::json TextToJson(const Text& text) {
  if (!text) return nullptr;
  if (IsValidUtf8(*text)) return *text;
  return nlohmann::json{{"hex", HexEncode(*text)}};
}

nlohmann::json WideTextToJson(const WideText& text) {
  if (!text) return nullptr;
  if (auto utf8 = Utf16ToUtf8(*text)) return *utf8;
  return nlohmann::json{{"utf16le_hex", HexEncode(Utf16ToLittleEndianBytes(*text))}};
}

nlohmann::json DeviceRecordToJson(const DeviceRecord& r) {
  nlohmann::json json = nlohmann::json::object();
  devinfo::ForEachSlot(
      [&](const devinfo::Slot& slot, const Text& text) {
        json[std::string(slot.name)] = TextToJson(text);
      },
      [&](const devinfo::Slot& slot, auto value) { json[std::string(slot.name)] = value; }, r);
  return json;
}

namespace {

void AppendEscapedByte(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  out += escaped;
}

// The code point of a well-formed UTF-8 sequence of 2 to 4 bytes.
char32_t CodePoint(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  char32_t point = sequence.size() == 2   ? lead & 0x1Fu
                   : sequence.size() == 3 ? lead & 0x0Fu
                                          : lead & 0x07u;
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    point = point << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
  }
  return point;
}

// What a terminal acts on instead of showing: the C1 controls (U+0085, U+009B "CSI", ...)
// and the marks and overrides that reorder text on screen (U+202E and its kin), which could
// make a text read as something else.
bool ActsOnTerminal(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E ||
         point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// Keeps well-formed UTF-8 sequences, escapes control characters, the characters above and
// stray bytes: "\x1b", "\u202e", "\xff".
std::string Printable(const std::string& bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscapedByte(out, byte);
      ++pos;
      continue;
    }
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    length = std::min(length, bytes.size() - pos);
    const std::string_view sequence(bytes.data() + pos, length);
    if (byte >= 0x80 && (byte < 0xC2 || !IsValidUtf8(sequence))) {
      AppendEscapedByte(out, byte);
      ++pos;
      continue;
    }
    if (byte >= 0x80 && ActsOnTerminal(CodePoint(sequence))) {
      char escaped[12];  // "\u" and at most 8 hex digits of an unsigned
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(CodePoint(sequence)));
      out += escaped;
      pos += length;
      continue;
    }
    out.append(sequence);
    pos += length;
  }
  return out;
}

}  // namespace

std::string TextForDisplay(const Text& text) { return text ? Printable(*text) : "(null)"; }

std::string WideTextForDisplay(const WideText& text) {
  if (!text) return "(null)";
  if (auto utf8 = Utf16ToUtf8(*text)) return Printable(*utf8);
  return "(utf-16le " + HexEncode(Utf16ToLittleEndianBytes(*text)) + ")";
}

}  // namespace gndd_store
