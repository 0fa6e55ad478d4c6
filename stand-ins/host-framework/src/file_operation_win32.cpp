// Files and directories through the wide Win32 calls.
#include <windows.h>

#include "numora/host/utilities.h"

namespace {
bool IsSeparator(WideChar c) { return c == L'\\' || c == L'/'; }

bool IsDirectory(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
}  // namespace

WideString CFileOperation::GetCurrWorkingDir() {
  // The directory may change between the two calls; a few rounds cover that.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    WideString text(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, text.data());
    if (length == 0) return {};
    if (length >= needed) continue;
    text.resize(length);
    if (text.empty() || !IsSeparator(text.back())) text.push_back(L'\\');
    return text;
  }
  return {};
}

bool CFileOperation::IsFileExist(const WideChar* path) {
  if (path == nullptr || *path == L'\0') return false;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CFileOperation::MakeLocalDir(const WideString& path) {
  if (path.empty()) return false;
  // Every ancestor first. Creating a drive, a share or one that exists fails harmlessly, so
  // there is no need to tell those apart.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && !IsSeparator(path[i - 1])) {
      CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
  }
  CreateDirectoryW(path.c_str(), nullptr);
  return IsDirectory(path);
}
