// Independent answers that the harnesses compare the framework's text utilities against:
// ICU for UTF-8 and UTF-16, nettle for Base64, plain loops for the rest. Each one is written
// the obvious way, not the fast way.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace numora_fuzz {

template <class Text>
struct Converted {
  Text text;
  int substitutions = 0;  // how many U+FFFD stand for what could not be converted
};

// ICU: each lone surrogate becomes U+FFFD.
Converted<std::string> ReferenceUtf16ToUtf8(std::u16string_view units);
// ICU: each maximal ill-formed subsequence becomes one U+FFFD.
Converted<std::u16string> ReferenceUtf8ToUtf16(std::string_view bytes);
// ICU's full upper-case mapping in the root locale.
std::u16string ReferenceUpper(std::u16string_view units);

// nettle: standard Base64 with padding, and its decoder (nullopt: not Base64).
std::string ReferenceBase64(std::string_view bytes);
std::optional<std::string> ReferenceBase64Decode(std::string_view text);

// Left to right, one position at a time: where `from` starts, `to` is written and the scan
// goes on after it; an empty `from` changes nothing.
template <class Text>
Text ReferenceReplace(const Text& text, const Text& from, const Text& to) {
  if (from.empty()) return text;
  Text out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

// A wide text of at most `maxBytes` input bytes, in one of three forms the next byte picks:
// each byte a code unit (Latin-1), the bytes decoded as UTF-8 (any script), or raw UTF-16
// code units (lone surrogates and all).
std::u16string ConsumeWideText(FuzzedDataProvider& input, std::size_t maxBytes);

}  // namespace numora_fuzz
