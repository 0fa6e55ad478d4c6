// UTF-16 <-> UTF-8 without failure: what cannot be converted becomes U+FFFD.
#include <string_view>

#include "numora/host/utilities.h"
#include "text_codec/utf.h"

std::string CCodeOperation::UnicodeToUTF_8(const WideString& text) {
  return text_codec::Utf16ToUtf8(std::basic_string_view<WideChar>(text));
}

WideString CCodeOperation::UTF_8ToUnicode(const std::string& text) {
  return text_codec::Utf8ToUtf16<WideChar>(text);
}
