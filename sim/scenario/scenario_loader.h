// Reads and checks a scenario. Nothing of a scenario that fails to parse or to validate is
// used: the error names the place (line and column) and what was expected there, or, when
// the file itself cannot be read, the system's reason. Never throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "scenario/scenario.h"

namespace numora_sim {

// A scenario is at most this long; a longer file is not read past it.
inline constexpr std::size_t kMaxScenarioBytes = 1024 * 1024;

struct ScenarioError {
  std::string source;  // the file name, or the name of the built-in scenario
  SourcePosition at;
  std::string message;
  bool positioned = true;  // false: about the file as a whole (`at` means nothing)

  // "file:line:column: message", or "file: message" when not positioned
  std::string ToString() const;
};

std::variant<Scenario, ScenarioError> LoadScenarioText(std::string_view text,
                                                       const std::string& sourceName);
std::variant<Scenario, ScenarioError> LoadScenarioFile(const std::filesystem::path& path);

}  // namespace numora_sim
