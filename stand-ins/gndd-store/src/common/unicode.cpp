/*
 * Delegates the strict UTF-8 and UTF-16 work to text_codec and does the byte-level conversions
 * itself. Those accept any input, so they can carry text that the strict functions refuse.
 */
#include "unicode.h"

#include "text_codec/utf.h"

namespace gndd_store {

bool IsValidUtf8(std::string_view bytes) { return text_codec::IsWellFormedUtf8(bytes); }

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  return text_codec::Utf16ToUtf8Strict(text);
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes) {
  return text_codec::Utf8ToUtf16Strict(bytes);
}

std::string Utf16ToLittleEndianBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    // Low byte first, whatever the machine's own order: 0x20AC becomes AC 20.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

std::u16string LittleEndianBytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // The bound needs a full pair: of 5 bytes, the pairs at 0 and 2 are read and the last byte is
  // left.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(low | (high << 8)));
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Unsigned, so that the shift gives an index from 0 to 15; a negative char would index before
    // the table.
    const auto b = static_cast<unsigned char>(byte);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace gndd_store
