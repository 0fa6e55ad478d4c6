// The codec for any 2-byte code unit: one encoder and one decoder, each told whether to
// replace or refuse what is ill-formed, behind the replacing and the strict entry points.
// utf.cpp instantiates them for char16_t, utf_wchar_win32.cpp for Windows' wchar_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text_codec/utf.h"

namespace text_codec::detail {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kIllFormed = 0xFFFFFFFF;

constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes c at out and returns the position after it.
inline char* PutUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct Decoded {
  char32_t c;          // kIllFormed for an ill-formed part
  std::size_t length;  // bytes taken: the sequence, or the maximal ill-formed part (at least 1)
};

// The sequence that starts with the byte at `i` (not ASCII) of `bytes`.
inline Decoded DecodeSequence(std::string_view bytes, std::size_t i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t c = 0;
  // The second byte's range; later ones are 0x80..0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kIllFormed, 1};
  }
  for (std::size_t taken = 1; taken < length; ++taken) {
    if (i + taken >= bytes.size()) return {kIllFormed, taken};
    const unsigned char next = byte(i + taken);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) {
      return {kIllFormed, taken};
    }
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

// Whether ill-formed input becomes U+FFFD or ends the conversion.
enum class IllFormed { kReplace, kRefuse };

// Writes the UTF-8 form of `text` at `out`, which has room for three bytes a unit (a pair
// takes four for its two units); the end of what it wrote, or null when it refuses.
template <class Unit>
char* EncodeUtf8(std::basic_string_view<Unit> text, char* out, IllFormed mode) {
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto u = static_cast<char32_t>(text[i]);
    if (u < 0x80) {
      *out++ = static_cast<char>(u);
    } else if (IsHighSurrogate(u) && i + 1 < size &&
               IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      out = PutUtf8(out,
                    0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      if (mode == IllFormed::kRefuse) return nullptr;
      out = PutUtf8(out, kReplacement);
    } else {
      out = PutUtf8(out, u);
    }
  }
  return out;
}

// Writes the UTF-16 form of `bytes` at `out`, which has room for a unit a byte; the end of
// what it wrote, or null when it refuses.
template <class Unit>
Unit* DecodeUtf8(std::string_view bytes, Unit* out, IllFormed mode) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      *out++ = static_cast<Unit>(lead);
      ++i;
      continue;
    }
    const Decoded d = DecodeSequence(bytes, i);
    i += d.length;
    if (d.c == kIllFormed) {
      if (mode == IllFormed::kRefuse) return nullptr;
      *out++ = static_cast<Unit>(kReplacement);
    } else if (d.c < 0x10000) {
      *out++ = static_cast<Unit>(d.c);
    } else {
      *out++ = static_cast<Unit>(0xD800 + ((d.c - 0x10000) >> 10));
      *out++ = static_cast<Unit>(0xDC00 + ((d.c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace text_codec::detail

namespace text_codec {

// Each converts into one block of the worst case's size and shortens it to what was written.

template <Utf16Unit Unit>
std::string Utf16ToUtf8(std::basic_string_view<Unit> text) {
  std::string utf8(text.size() * 3, '\0');
  const char* end = detail::EncodeUtf8(text, utf8.data(), detail::IllFormed::kReplace);
  utf8.resize(static_cast<std::size_t>(end - utf8.data()));
  return utf8;
}

template <Utf16Unit Unit>
std::optional<std::string> Utf16ToUtf8Strict(std::basic_string_view<Unit> text) {
  std::string utf8(text.size() * 3, '\0');
  const char* end = detail::EncodeUtf8(text, utf8.data(), detail::IllFormed::kRefuse);
  if (end == nullptr) return std::nullopt;
  utf8.resize(static_cast<std::size_t>(end - utf8.data()));
  return utf8;
}

template <Utf16Unit Unit>
std::basic_string<Unit> Utf8ToUtf16(std::string_view bytes) {
  std::basic_string<Unit> units(bytes.size(), Unit{});
  const Unit* end = detail::DecodeUtf8(bytes, units.data(), detail::IllFormed::kReplace);
  units.resize(static_cast<std::size_t>(end - units.data()));
  return units;
}

template <Utf16Unit Unit>
std::optional<std::basic_string<Unit>> Utf8ToUtf16Strict(std::string_view bytes) {
  std::basic_string<Unit> units(bytes.size(), Unit{});
  const Unit* end = detail::DecodeUtf8(bytes, units.data(), detail::IllFormed::kRefuse);
  if (end == nullptr) return std::nullopt;
  units.resize(static_cast<std::size_t>(end - units.data()));
  return units;
}

}  // namespace text_codec
