// Reading a whole file that may be missing, a folder, unreadable, endless or huge.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

namespace numora_sim {

struct FileReadError {
  std::string reason;  // the system's reason ("No such file or directory", "Is a directory")
};

// The file's bytes, at most `limit + 1` of them: a result longer than `limit` means the
// file is longer, and nothing past that was read.
std::variant<std::string, FileReadError> ReadFileUpTo(const std::filesystem::path& path,
                                                      std::size_t limit);

}  // namespace numora_sim
