// Texts from outside (paths, the library's and SQLite's messages, stored texts) as the
// simulator shows them on a terminal: control characters, C1 controls and bidirectional
// overrides escaped visibly ("\x1b", "\u202e"), so that nothing printed acts on the terminal
// or reads as something else. JSON output keeps the exact values instead.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "gndd_store/text_json.h"

namespace numora_sim {

inline std::string Shown(std::string_view text) {
  return gndd_store::TextForDisplay(std::string(text));
}

// A path's UTF-8 form (its bytes on POSIX), escaped as above.
inline std::string ShownPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return Shown(std::string(utf8.begin(), utf8.end()));
}

// A message of several lines, each escaped as above: its own line breaks stay.
inline std::string ShownLines(std::string_view text) {
  std::string shown;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    shown += Shown(text.substr(start, end - start));
    if (end < text.size()) shown += '\n';
    start = end + 1;
  }
  return shown;
}

}  // namespace numora_sim
