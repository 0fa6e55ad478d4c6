// Plays a scenario's timeline against the real Numora, one step after another. After each
// step the player waits until every worker the step started has finished, then tells what
// the step made happen from what the store gained and what was logged meanwhile.
#pragma once

#include <ostream>
#include <vector>

#include "host/simulated_host.h"
#include "numora/numora.h"
#include "report/step_outcome.h"
#include "report/store_watch.h"
#include "scenario/scenario.h"

namespace numora_sim {

class Player {
 public:
  // `log` receives each step's outcome as it happens; null plays silently.
  Player(Numora& numora, SimulatedHost& host, StoreWatch& store, std::ostream* log)
      : numora_(numora), host_(host), store_(store), log_(log) {}

  // False when a step's workers did not finish in time (the error goes to standard error);
  // the steps after it are not played.
  bool Play(const Scenario& scenario);

  const std::vector<StepOutcome>& outcomes() const { return outcomes_; }
  // The store and the logs before the first step and after the last one played.
  const StoreMark& storeAtStart() const { return storeAtStart_; }
  const SimulatedHost::LogMark& logsAtStart() const { return logsAtStart_; }
  const SimulatedHost::LogMark& logsAtEnd() const { return logsAtEnd_; }

 private:
  void Perform(const StepAction& action);

  Numora& numora_;
  SimulatedHost& host_;
  StoreWatch& store_;
  std::ostream* log_;
  StepDescriber describer_;
  std::vector<StepOutcome> outcomes_;
  StoreMark storeAtStart_;
  SimulatedHost::LogMark logsAtStart_, logsAtEnd_;
};

}  // namespace numora_sim
