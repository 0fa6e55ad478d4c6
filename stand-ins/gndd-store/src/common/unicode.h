// Strict UTF-8 and UTF-16 checks and conversions, text_codec's refusing form. Nothing is ever
// replaced: a text that is not well-formed is reported as such, so that callers can keep its
// exact bytes instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gndd_store {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// nullopt when the text holds a lone surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
// nullopt when the bytes are not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes);

// The code units as little-endian bytes, and back (an odd trailing byte is dropped).
std::string Utf16ToLittleEndianBytes(std::u16string_view text);
std::u16string LittleEndianBytesToUtf16(std::string_view bytes);

std::string HexEncode(std::string_view bytes);

}  // namespace gndd_store
