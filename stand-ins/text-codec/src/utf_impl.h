// The codec's conversions for any 2-byte code unit: utf.cpp instantiates them for char16_t,
// utf_wchar_win32.cpp for Windows' wchar_t.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace text_codec::detail

namespace text_codec {

template <Utf16Unit Unit>
bool Utf16ToUtf8(std::basic_string_view<Unit> text, std::string& out, IllFormed mode) {
  // No code unit takes more than three bytes (a pair takes four for its two units), so one
  // allocation of the worst case suffices.
  out.resize(text.size() * 3);
  char* end = out.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto u = static_cast<char32_t>(text[i]);
    if (u < 0x80) {
      *end++ = static_cast<char>(u);
    } else if (detail::IsHighSurrogate(u) && i + 1 < size &&
               detail::IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      end = detail::PutUtf8(
          end, 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (detail::IsHighSurrogate(u) || detail::IsLowSurrogate(u)) {
      if (mode == IllFormed::kRefuse) return false;
      end = detail::PutUtf8(end, detail::kReplacement);
    } else {
      end = detail::PutUtf8(end, u);
    }
  }
  out.resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

template <Utf16Unit Unit>
bool Utf8ToUtf16(std::string_view bytes, std::basic_string<Unit>& out, IllFormed mode) {
  // Never more code units than bytes.
  out.resize(bytes.size());
  Unit* end = out.data();
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      *end++ = static_cast<Unit>(lead);
      ++i;
      continue;
    }
    const detail::Decoded d = detail::DecodeSequence(bytes, i);
    i += d.length;
    if (d.c == detail::kIllFormed) {
      if (mode == IllFormed::kRefuse) return false;
      *end++ = static_cast<Unit>(detail::kReplacement);
    } else if (d.c < 0x10000) {
      *end++ = static_cast<Unit>(d.c);
    } else {
      *end++ = static_cast<Unit>(0xD800 + ((d.c - 0x10000) >> 10));
      *end++ = static_cast<Unit>(0xDC00 + ((d.c - 0x10000) & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

}  // namespace text_codec
