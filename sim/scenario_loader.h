// Reads and checks a scenario. Nothing of a scenario that fails to parse or to validate is
// used: the error names the place (line and column) and what was expected there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "scenario.h"

namespace numora_sim {

struct ScenarioError {
  std::string source;  // the file name, or the name of the built-in scenario
  SourcePosition at;
  std::string message;

  // "file:line:column: message"
  std::string ToString() const;
};

std::variant<Scenario, ScenarioError> LoadScenarioText(std::string_view text,
                                                       const std::string& sourceName);
std::variant<Scenario, ScenarioError> LoadScenarioFile(const std::filesystem::path& path);

}  // namespace numora_sim
