// When a file was last written, and how large it is: what a reader that took no lock compares
// to tell that a writer came meanwhile. At the system's finest resolution (the C++ library of
// the Windows build gives whole seconds only), one file per system: file_stamp_posix.cpp,
// file_stamp_win32.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace gndd_store {

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t written = 0;  // in the system's own units
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Nullopt when the file cannot be looked at.
std::optional<FileStamp> StampOf(const std::filesystem::path& file);

}  // namespace gndd_store
