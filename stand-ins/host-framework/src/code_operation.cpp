// UTF-16 <-> UTF-8 without failure: what cannot be converted becomes U+FFFD.
#include <cstdint>

#include "numora/host/utilities.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(WideChar u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(WideChar u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes c at out and returns the position after it.
char* PutUtf8(char* out, char32_t c) {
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

void AppendUtf16(WideString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<WideChar>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<WideChar>(0xD800 + (c >> 10)));
    out.push_back(static_cast<WideChar>(0xDC00 + (c & 0x3FF)));
  }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string CCodeOperation::UnicodeToUTF_8(const WideString& text) {
  // No code unit takes more than three bytes (a pair takes four for its two units), so one
  // allocation of the worst case suffices.
  std::string out(text.size() * 3, '\0');
  char* end = out.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const WideChar u = text[i];
    if (u < 0x80) {
      *end++ = static_cast<char>(u);
    } else if (IsHighSurrogate(u) && i + 1 < size && IsLowSurrogate(text[i + 1])) {
      end =
          PutUtf8(end, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      end = PutUtf8(end, IsHighSurrogate(u) || IsLowSurrogate(u) ? kReplacement : char32_t{u});
    }
  }
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// Decodes well-formed sequences; each maximal ill-formed subpart becomes one U+FFFD.
WideString CCodeOperation::UTF_8ToUnicode(const std::string& text) {
  WideString out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t consumed = 1;
    bool valid = true;
    for (; consumed < length; ++consumed) {
      if (i + consumed >= text.size()) {
        valid = false;
        break;
      }
      const unsigned char next = byte(i + consumed);
      const unsigned char min = consumed == 1 ? low : 0x80;
      const unsigned char max = consumed == 1 ? high : 0xBF;
      if (!IsContinuation(next) || next < min || next > max) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    AppendUtf16(out, valid ? c : kReplacement);
    i += consumed;
  }
  return out;
}
