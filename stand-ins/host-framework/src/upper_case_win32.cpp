// Upper case by the system's own mapping, in the invariant locale. It maps character for
// character: unlike a full case mapping, no text grows ("ß" stays "ß").
#include <windows.h>

#include "numora/host/utilities.h"

WideString CStrOperation::toUpperW(const WideString& text) {
  if (text.empty()) return text;
  const auto* source = text.data();
  const int length = static_cast<int>(text.size());
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, source, length, nullptr,
                                   0, nullptr, nullptr, 0);
  if (needed <= 0) return text;
  WideString out(static_cast<std::size_t>(needed), L'\0');
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, source, length,
                                    out.data(), needed, nullptr, nullptr, 0);
  if (written <= 0) return text;
  out.resize(static_cast<std::size_t>(written));
  return out;
}
