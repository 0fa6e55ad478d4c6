#include <windows.h>

#include "numora/host/utilities.h"

// The system's ANSI code page; what it cannot represent becomes its default character.
std::string CCodeOperation::WstringToString(const WideString& text) {
  if (text.empty()) return {};
  const auto* wide = text.data();
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), needed, nullptr, nullptr);
  return out;
}
