/*
 * Works on the current directory, files and directories through std::filesystem, reporting
 * file-system errors as an empty string or false.
 */
#include <filesystem>
#include <system_error>

#include "numora/host/utilities.h"
#include "path_text.h"

namespace fs = std::filesystem;

WideString CFileOperation::GetCurrWorkingDir() {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return {};
  WideString text = cwd.string<WideChar>();
  // Callers can append a name directly: /srv becomes /srv/, while the root / keeps its single
  // separator.
  if (text.empty() || text.back() != fs::path::preferred_separator) {
    text.push_back(static_cast<WideChar>(fs::path::preferred_separator));
  }
  return text;
}

bool CFileOperation::IsFileExist(const WideChar* path) {
  if (path == nullptr || *path == WIDE_TEXT('\0')) return false;
  std::error_code error;
  const fs::file_status status = fs::status(host_framework::ToNativePath(path), error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

bool CFileOperation::MakeLocalDir(const WideString& path) {
  if (path.empty()) return false;
  const fs::path native = host_framework::ToNativePath(path);
  std::error_code error;
  fs::create_directories(native, error);
  // create_directories returns false for a directory that already exists, so success is judged by
  // what is there afterwards.
  return fs::is_directory(native, error);
}
