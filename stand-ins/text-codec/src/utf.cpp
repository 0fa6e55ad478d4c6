/*
 * Instantiates the conversions for char16_t, so that callers need only the declarations, and
 * checks UTF-8 without converting it.
 */
#include "text_codec/utf.h"

#include "utf_impl.h"

namespace text_codec {

template std::string Utf16ToUtf8(std::u16string_view);
template std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view);
template std::u16string Utf8ToUtf16<char16_t>(std::string_view);
template std::optional<std::u16string> Utf8ToUtf16Strict<char16_t>(std::string_view);

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const detail::Decoded d = detail::DecodeSequence(bytes, i);
    // A sequence cut short by the end is ill-formed too: the bytes E2 82 alone give false.
    if (d.c == detail::kIllFormed) return false;
    i += d.length;
  }
  return true;
}

}  // namespace text_codec
