// Paths to and from UTF-8 text. std::filesystem::path reads and gives narrow text in the
// system's narrow encoding, which on Windows is the ANSI code page: the store's names are
// UTF-8 everywhere, so they cross through char8_t.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gndd_store {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The path's text as UTF-8 (on Windows, forward slashes as the path has them: unchanged).
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace gndd_store
