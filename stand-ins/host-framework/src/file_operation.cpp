#include <filesystem>
#include <system_error>

#include "numora/host/utilities.h"
#include "path_text.h"

namespace fs = std::filesystem;

std::u16string CFileOperation::GetCurrWorkingDir() {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return {};
  std::u16string text = cwd.u16string();
  if (text.empty() || text.back() != fs::path::preferred_separator) {
    text.push_back(static_cast<char16_t>(fs::path::preferred_separator));
  }
  return text;
}

bool CFileOperation::IsFileExist(const char16_t* path) {
  if (path == nullptr || *path == u'\0') return false;
  std::error_code error;
  const fs::file_status status = fs::status(host_framework::ToNativePath(path), error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

bool CFileOperation::MakeLocalDir(const std::u16string& path) {
  if (path.empty()) return false;
  const fs::path native = host_framework::ToNativePath(path);
  std::error_code error;
  fs::create_directories(native, error);
  return fs::is_directory(native, error);
}
