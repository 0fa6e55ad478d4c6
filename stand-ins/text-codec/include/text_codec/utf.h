// UTF-16 <-> UTF-8, the one codec of the stand-ins: the host framework's conversions, which
// never fail, and the store's, which keep a text's exact bytes when it is not well-formed.
// Plain C++, for any platform. Wide texts are 2-byte code units: char16_t everywhere, and
// wchar_t where it is 2 bytes (Windows). Nothing here throws but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace text_codec {

template <class Unit>
concept Utf16Unit = std::is_same_v<Unit, char16_t> ||
    (std::is_same_v<Unit, wchar_t> && sizeof(Unit) == 2);

// What a conversion does with input that is not well-formed.
enum class IllFormed {
  // Each lone surrogate, and each maximal ill-formed part of UTF-8 (as the Unicode Standard
  // counts them), becomes U+FFFD; the conversion always succeeds.
  kReplace,
  // The conversion fails at the first one.
  kRefuse,
};

// Sets `out` to the UTF-8 form of `text`. False only under kRefuse, for a text that holds a
// lone surrogate; `out` is then unspecified.
template <Utf16Unit Unit>
bool Utf16ToUtf8(std::basic_string_view<Unit> text, std::string& out, IllFormed mode);

// Sets `out` to the UTF-16 form of `bytes`. False only under kRefuse, for bytes that are not
// well-formed UTF-8; `out` is then unspecified.
template <Utf16Unit Unit>
bool Utf8ToUtf16(std::string_view bytes, std::basic_string<Unit>& out, IllFormed mode);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence
// cut short.
bool IsWellFormedUtf8(std::string_view bytes);

}  // namespace text_codec
