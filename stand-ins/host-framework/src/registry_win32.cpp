// Registry values from the system's registry, as this process's view of it shows them: a
// 32-bit process on a 64-bit system reads the 32-bit view.
#include <windows.h>

#include "numora/host/utilities.h"

namespace {
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
}  // namespace

std::u16string CRegOperation::GetRegValue(HKEY root, const std::u16string& subkey,
                                          const std::u16string& valueName) {
  // REG_SZ, and REG_EXPAND_SZ with its variables expanded.
  constexpr DWORD kTextTypes = RRF_RT_REG_SZ;
  // The value may grow between asking its size and reading it; a few rounds cover that.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    LSTATUS status =
        RegGetValueW(root, Wide(subkey), Wide(valueName), kTextTypes, nullptr, nullptr, &bytes);
    if (status != ERROR_SUCCESS || bytes < sizeof(wchar_t)) return {};
    std::u16string value(bytes / sizeof(char16_t), u'\0');
    status = RegGetValueW(root, Wide(subkey), Wide(valueName), kTextTypes, nullptr, value.data(),
                          &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return {};
    value.resize(bytes / sizeof(char16_t));
    while (!value.empty() && value.back() == u'\0') value.pop_back();  // the stored terminator
    return value;
  }
  return {};
}
