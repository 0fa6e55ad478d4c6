// Registry values from the system's registry, as this process's view of it shows them: a
// 32-bit process on a 64-bit system reads the 32-bit view.
#include <windows.h>

#include "numora/host/utilities.h"

WideString CRegOperation::GetRegValue(HKEY root, const WideString& subkey,
                                      const WideString& valueName) {
  // REG_SZ, and REG_EXPAND_SZ with its variables expanded.
  constexpr DWORD kTextTypes = RRF_RT_REG_SZ;
  // The value may grow between asking its size and reading it; a few rounds cover that.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    LSTATUS status =
        RegGetValueW(root, subkey.c_str(), valueName.c_str(), kTextTypes, nullptr, nullptr, &bytes);
    if (status != ERROR_SUCCESS || bytes < sizeof(wchar_t)) return {};
    WideString value(bytes / sizeof(WideChar), L'\0');
    status = RegGetValueW(root, subkey.c_str(), valueName.c_str(), kTextTypes, nullptr,
                          value.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return {};
    value.resize(bytes / sizeof(WideChar));
    while (!value.empty() && value.back() == L'\0') value.pop_back();  // the stored terminator
    return value;
  }
  return {};
}
