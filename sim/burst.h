// Load mode: function events fired from several host threads at once, then checked.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>

#include "host/host_setup.h"

namespace numora_sim {

struct BurstOptions {
  std::size_t events = 0;
  int threads = 8;
  std::optional<std::size_t> rowsPerCommit;
  bool json = false;
  std::optional<std::string> storeBudget;
};

// Fires the events through SendFunctionStatistic on a phone that is current, shows progress
// on standard error when it is a terminal, and checks that the store holds exactly
// `events` events of this run's session. Returns the process exit code.
int RunBurst(const BurstOptions& options, const RunPaths& paths, std::ostream& out);

}  // namespace numora_sim
