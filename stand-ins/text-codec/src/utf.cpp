#include "text_codec/utf.h"

#include "utf_impl.h"

namespace text_codec {

template bool Utf16ToUtf8(std::u16string_view, std::string&, IllFormed);
template bool Utf8ToUtf16(std::string_view, std::u16string&, IllFormed);

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const detail::Decoded d = detail::DecodeSequence(bytes, i);
    if (d.c == detail::kIllFormed) return false;
    i += d.length;
  }
  return true;
}

}  // namespace text_codec
