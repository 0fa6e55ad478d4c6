/*
 * Builds paths to files in the folder of the running executable.
 */
#include "module_file.h"

#include <windows.h>

#include <string>

std::filesystem::path BesideThisProgram(const wchar_t* name) {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A result equal to the buffer's size means the path was cut, so 260 characters grow to 520.
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return std::filesystem::path(self).parent_path() / name;
}

std::filesystem::path ModuleDllPath() { return BesideThisProgram(L"Numora.dll"); }
