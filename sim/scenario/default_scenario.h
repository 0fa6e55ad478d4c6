// The scenario played when none is given: the text of examples/default.json, built in.
#pragma once

namespace numora_sim {

extern const char kDefaultScenario[];
inline constexpr char kDefaultScenarioName[] = "built-in default (examples/default.json)";

}  // namespace numora_sim
