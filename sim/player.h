// Plays a scenario's timeline against the real Numora, one step after another. After each
// step the player waits until every worker the step started has finished, so that the
// store's contents follow from the timeline alone.
#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>

#include "numora/numora.h"
#include "scenario.h"

namespace numora_sim {

inline constexpr std::chrono::seconds kWorkerTimeout{120};

class Player {
 public:
  // `log` receives one line per step; null plays silently.
  Player(Numora& numora, std::filesystem::path dataDir, std::ostream* log)
      : numora_(numora), dataDir_(std::move(dataDir)), log_(log) {}

  // False when workers did not finish in time (the error is on `log`).
  bool Play(const Scenario& scenario);

 private:
  std::string Perform(const StepAction& action);
  // The handle of the latest session this process opened in the store, or 0.
  StatisticHandle SessionHandle() const;

  Numora& numora_;
  std::filesystem::path dataDir_;
  std::ostream* log_;
};

}  // namespace numora_sim
