#include "unicode.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace gndd_store {

// ICU's UTF macros decide what is well-formed: U8_NEXT yields a negative value for any
// ill-formed sequence (overlong, surrogate, above U+10FFFF, truncated), U16_NEXT yields a
// lone surrogate as itself. They work on any length, without ICU's int32_t string limits.

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, text.size(), c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  // At most three bytes per code unit (a pair of units takes four).
  std::string out(text.size() * 3, '\0');
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (U_IS_SURROGATE(c)) return std::nullopt;
    U8_APPEND_UNSAFE(out.data(), written, c);
  }
  out.resize(written);
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  // Never more code units than bytes.
  std::u16string out(text.size(), u'\0');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, text.size(), c);
    if (c < 0) return std::nullopt;
    U16_APPEND_UNSAFE(out.data(), written, c);
  }
  out.resize(written);
  return out;
}

std::string Utf16ToLittleEndianBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

std::u16string LittleEndianBytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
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
    const auto b = static_cast<unsigned char>(byte);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace gndd_store
