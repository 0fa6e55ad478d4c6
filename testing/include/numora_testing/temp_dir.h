// A directory of the test's own, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "numora/host/wide_text.h"

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // The directory as a host directory text: UTF-16, ending with the separator.
  WideString HostDir() const;

 private:
  std::filesystem::path path_;
};
