// numora-sim: plays a host that drives the real Numora module, with the real host
// framework stand-in and the real statistics library, and reports what the library stored.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "burst.h"
#include "command_line.h"
#include "default_scenario.h"
#include "player.h"
#include "report.h"
#include "run_folder.h"
#include "scenario_loader.h"
#include "simulated_host.h"

namespace fs = std::filesystem;
using namespace numora_sim;

namespace {

// The run's folder as the options ask for it; nullopt after saying why not.
std::optional<RunPaths> RunFolder(const Options& options) {
  std::string error;
  RunFolderRequest request{options.runDir, options.addToRunDir, {}};
  if (!options.runDir) {
    auto root = options.runsRoot ? options.runsRoot : DefaultRunsRoot(error);
    if (!root) {
      std::fprintf(stderr, "numora-sim: %s\n", error.c_str());
      return std::nullopt;
    }
    request.runsRoot = *root;
  }
  auto paths = PrepareRunFolder(request, error);
  if (!paths) std::fprintf(stderr, "numora-sim: %s\n", error.c_str());
  return paths;
}

int Report(const Options& options) {
  std::string error;
  const auto report = ReadReport(options.reportPath, error);
  if (!report) {
    std::fprintf(stderr, "numora-sim: %s\n", error.c_str());
    return kExitBadInput;
  }
  if (options.json) {
    std::cout << ReportToJson(*report, nullptr).dump(2) << "\n";
  } else {
    PrintReport(*report, nullptr, std::cout);
    PrintHowToOpen(*report, std::cout);
  }
  return kExitOk;
}

int Play(const Options& options) {
  auto loaded = options.scenario ? LoadScenarioFile(*options.scenario)
                                 : LoadScenarioText(kDefaultScenario, kDefaultScenarioName);
  if (const auto* error = std::get_if<ScenarioError>(&loaded)) {
    std::fprintf(stderr, "%s\nnumora-sim: no step was run\n", error->ToString().c_str());
    return kExitBadInput;
  }
  const Scenario& scenario = std::get<Scenario>(loaded);

  const auto paths = RunFolder(options);
  if (!paths) return kExitBadInput;
  std::string error;
  std::ostream* log = options.json ? nullptr : &std::cout;
  if (log != nullptr) {
    *log << "Playing \"" << scenario.name << "\""
         << (options.scenario ? "" : std::string(" (") + kDefaultScenarioName + ")") << "\n";
    if (!scenario.description.empty()) *log << "  " << scenario.description << "\n";
    *log << "  run folder " << paths->runDir.string() << "\n\n";
  }

  SimulatedHost host;
  Numora* numora = host.Begin(*paths, scenario.host, scenario.phones, error);
  if (numora == nullptr) {
    std::fprintf(stderr, "numora-sim: %s\n", error.c_str());
    return kExitRunFailed;
  }
  bool ok = Player(*numora, paths->dataDir, log).Play(scenario);
  ok = host.ShutDown() && ok;
  if (log != nullptr) {
    *log << "\nAll workers finished; the host detached its device cache.\n";
  }

  const RunNotes notes = host.Notes();
  const auto report = ReadReport(paths->dataDir, error);
  if (options.json) {
    nlohmann::json out = {
        {"scenario", scenario.name}, {"run_dir", paths->runDir.string()}, {"steps_completed", ok}};
    out["store"] = report ? ReportToJson(*report, &notes) : nlohmann::json(nullptr);
    if (!report) out["store_error"] = error;
    std::cout << out.dump(2) << "\n";
  } else if (report) {
    PrintReport(*report, &notes, std::cout);
    PrintHowToOpen(*report, std::cout);
  } else {
    std::cout << "\nNo store was written (" << error << ").\n";
    for (const std::string& line : notes.libraryDiagnostics) std::cout << "  " << line << "\n";
  }
  return ok ? kExitOk : kExitRunFailed;
}

int Burst(const Options& options) {
  const auto paths = RunFolder(options);
  if (!paths) return kExitBadInput;
  return RunBurst({options.burstEvents, options.burstThreads, options.rowsPerCommit, options.json},
                  *paths, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = ParseCommandLine(argc, argv);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
      std::fprintf(stderr, "numora-sim: %s\n%s\n", usage->message.c_str(), kUsageHint);
      return kExitBadInput;
    }
    const Options& options = std::get<Options>(parsed);
    switch (options.mode) {
      case Mode::kShowText:
        std::fputs(options.text.c_str(), stdout);
        return kExitOk;
      case Mode::kReport:
        return Report(options);
      case Mode::kBurst:
        return Burst(options);
      case Mode::kPlay:
        break;
    }
    return Play(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "numora-sim: %s\n", e.what());
    return kExitRunFailed;
  }
}
