// A folder of this process's own in the system's temporary folder, for copies of a store
// that must be read where SQLite may create what it needs beside them. Owner-only (on Windows
// the user's temporary folder is already the user's alone), and removed with all it holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace gndd_store {

class PrivateFolder {
 public:
  // Null with `error` when none can be made. One file per system:
  // private_folder_posix.cpp (mkdtemp), private_folder_win32.cpp.
  static std::unique_ptr<PrivateFolder> Create(std::string& error);
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace gndd_store
