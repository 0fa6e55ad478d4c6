// Files and directories through the wide Win32 calls.
#include <windows.h>

#include "numora/host/utilities.h"

namespace {
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
}  // namespace

std::u16string CFileOperation::GetCurrWorkingDir() {
  // The directory may change between the two calls; a few rounds cover that.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::u16string text(needed, u'\0');
    const DWORD length = GetCurrentDirectoryW(needed, reinterpret_cast<wchar_t*>(text.data()));
    if (length == 0) return {};
    if (length >= needed) continue;
    text.resize(length);
    if (text.empty() || !IsSeparator(text.back())) text.push_back(u'\\');
    return text;
  }
  return {};
}

bool CFileOperation::IsFileExist(const char16_t* path) {
  if (path == nullptr || *path == u'\0') return false;
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CFileOperation::MakeLocalDir(const std::u16string& path) {
  if (path.empty()) return false;
  // Every ancestor first. Creating a drive, a share or one that exists fails harmlessly, so
  // there is no need to tell those apart.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && !IsSeparator(path[i - 1])) {
      CreateDirectoryW(Wide(path.substr(0, i)), nullptr);
    }
  }
  CreateDirectoryW(Wide(path), nullptr);
  return IsDirectory(path);
}
