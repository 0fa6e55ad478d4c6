// Upper case by the system's own mapping, in the invariant locale. It maps character for
// character: unlike a full case mapping, no text grows ("ß" stays "ß").
#include <windows.h>

#include "numora/host/utilities.h"

std::u16string CStrOperation::toUpperW(const std::u16string& text) {
  if (text.empty()) return text;
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, source, length, nullptr,
                                   0, nullptr, nullptr, 0);
  if (needed <= 0) return text;
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  const int written =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, source, length,
                    reinterpret_cast<wchar_t*>(out.data()), needed, nullptr, nullptr, 0);
  if (written <= 0) return text;
  out.resize(static_cast<std::size_t>(written));
  return out;
}
