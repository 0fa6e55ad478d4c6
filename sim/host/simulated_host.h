// A host process around the real module: its configuration, registry and device cache
// filled from a scenario, and its logs captured for the report. Shutting down waits for
// every worker and detaches the cache; the module itself, like in a real host, lives until
// the process ends, and the library closes its store at exit.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/host_setup.h"
#include "host/phone_cache.h"
#include "host_framework/log.h"
#include "numora/numora.h"
#include "report/report.h"
#include "report/step_outcome.h"
#include "scenario/scenario.h"
#include "win32_layer/debug_output.h"

namespace numora_sim {

// How long the host waits for the module's workers: after each step, and when it shuts down.
inline constexpr std::chrono::seconds kWorkerTimeout{120};

class SimulatedHost {
 public:
  SimulatedHost() = default;
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;
  ~SimulatedHost();

  // Null with `error` when the host cannot be set up or Numora cannot be created.
  Numora* Begin(const RunPaths& paths, const HostSettings& host, const std::vector<Phone>& phones,
                std::string& error);
  // False when workers were still running after the timeout.
  bool ShutDown();
  RunNotes Notes() const;

  // How many lines the library and the host's debug log have written so far.
  struct LogMark {
    std::size_t diagnostics = 0;
    std::size_t hostLog = 0;
  };
  LogMark MarkLogs() const;
  // The lines written since `mark`.
  StepLog LogsSince(const LogMark& mark) const;

 private:
  LibraryDiagnostics diagnostics_;
  host_framework::LogCapture hostLog_;
  win32_layer::DebugOutputCapture debugOutput_;
  std::unique_ptr<numora_testing::DeviceCache> cache_;
};

}  // namespace numora_sim
