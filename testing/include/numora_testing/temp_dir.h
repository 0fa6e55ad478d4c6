// A directory of the test's own, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "numora/host/wide_text.h"

namespace numora_testing {

class TempDir {
 public:
  // Creates a fresh directory under the system's temporary directory.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Removes it with everything in it, write access taken away or not.
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // The directory as a host directory text: UTF-16, ending with the separator.
  WideString HostDir() const;

 private:
  std::filesystem::path path_;
};

}  // namespace numora_testing
