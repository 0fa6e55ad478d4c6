// UTF-16 <-> UTF-8, the one codec of the stand-ins: the host framework's conversions, which
// never fail, and the store's, which keep a text's exact bytes when it is not well-formed.
// Plain C++, for any platform. Wide texts are 2-byte code units: char16_t everywhere, and
// wchar_t where it is 2 bytes (Windows). Nothing here throws but std::bad_alloc.
// Written here rather than taken from Debian's utfcpp (3.2), which replaces an ill-formed
// UTF-8 sequence with one U+FFFD instead of one per maximal ill-formed part, tells of a lone
// surrogate only by throwing, and took about twice as long on the reporting paths' texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace text_codec {

template <class Unit>
concept Utf16Unit = std::is_same_v<Unit, char16_t> ||
    (std::is_same_v<Unit, wchar_t> && sizeof(Unit) == 2);

// Each lone surrogate, and each maximal ill-formed part of UTF-8 (as the Unicode Standard
// counts them), either becomes U+FFFD, so that a conversion never fails, or makes the strict
// form refuse the whole text.

// The UTF-8 form of `text`, each lone surrogate as U+FFFD.
template <Utf16Unit Unit>
std::string Utf16ToUtf8(std::basic_string_view<Unit> text);
// The same, refusing: nullopt for a text that holds a lone surrogate.
template <Utf16Unit Unit>
std::optional<std::string> Utf16ToUtf8Strict(std::basic_string_view<Unit> text);

// The UTF-16 form of `bytes`, each maximal ill-formed part as U+FFFD.
template <Utf16Unit Unit = char16_t>
std::basic_string<Unit> Utf8ToUtf16(std::string_view bytes);
// The same, refusing: nullopt for bytes that are not well-formed UTF-8.
template <Utf16Unit Unit = char16_t>
std::optional<std::basic_string<Unit>> Utf8ToUtf16Strict(std::string_view bytes);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence
// cut short.
bool IsWellFormedUtf8(std::string_view bytes);

}  // namespace text_codec
