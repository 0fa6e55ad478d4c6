// numora-sim: plays a host that drives the real Numora module, with the real host
// framework stand-in and the real statistics library, and reports what the library stored.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "burst.h"
#include "command_line.h"
#include "gndd_store/layout.h"
#include "gndd_store/text_json.h"
#include "host/host_setup.h"
#include "host/simulated_host.h"
#include "platform/run_folder.h"
#include "player.h"
#include "report/report.h"
#include "report/shown_text.h"
#include "report/store_watch.h"
#include "scenario/default_scenario.h"
#include "scenario/scenario_loader.h"

namespace fs = std::filesystem;
using namespace numora_sim;

namespace {

using gndd_store::TextForDisplay;

// The run's folder as the options ask for it; nullopt after saying why not.
std::optional<RunPaths> RunFolder(const Options& options) {
  std::string error;
  RunFolderRequest request{options.runDir, options.addToRunDir, {}};
  // The default root is looked up only when no run folder was named, so a failure to find one
  // cannot stop a run that does not need it.
  if (!options.runDir) {
    auto root = options.runsRoot ? options.runsRoot : DefaultRunsRoot(error);
    if (!root) {
      std::fprintf(stderr, "numora-sim: %s\n", ShownLines(error).c_str());
      return std::nullopt;
    }
    request.runsRoot = *root;
  }
  auto paths = PrepareRunFolder(request, error);
  if (!paths) std::fprintf(stderr, "numora-sim: %s\n", ShownLines(error).c_str());
  return paths;
}

// Reports on an existing store without running anything, so there are no run notes or played steps
// to pass along and both arguments are null.
int Report(const Options& options) {
  std::string error;
  const auto report = ReadReport(options.reportPath, error);
  if (!report) {
    std::fprintf(stderr, "numora-sim: %s\n", ShownLines(error).c_str());
    return kExitBadInput;
  }
  if (options.json) {
    nlohmann::json out = ReportToJson(*report, nullptr, nullptr);
    out["format"] = kJsonFormat;
    std::cout << out.dump(2) << "\n";
  } else {
    PrintReport(*report, nullptr, nullptr, std::cout);
    PrintHowToOpen(*report, std::cout);
  }
  return kExitOk;
}

// The lines of `all` from `first` to `last` left out: those no step showed.
std::vector<std::string> Outside(const std::vector<std::string>& all, std::size_t first,
                                 std::size_t last) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i < first || i >= last) lines.push_back(all[i]);
  }
  return lines;
}

// Loads the scenario, prepares the folder, starts the host, plays the steps, shuts down and only
// then reads the logs and the store. The scenario comes first so that a faulty one is refused
// before a run folder is prepared.
int Play(const Options& options) {
  auto loaded = options.scenario ? LoadScenarioFile(*options.scenario)
                                 : LoadScenarioText(kDefaultScenario, kDefaultScenarioName);
  if (const auto* error = std::get_if<ScenarioError>(&loaded)) {
    std::fprintf(stderr, "%s\nnumora-sim: no step was run\n", Shown(error->ToString()).c_str());
    return kExitBadInput;
  }
  const Scenario& scenario = std::get<Scenario>(loaded);

  const auto paths = RunFolder(options);
  if (!paths) return kExitBadInput;
  std::string error;
  // With JSON output the progress text is switched off, because standard output must then hold a
  // single JSON document.
  std::ostream* log = options.json ? nullptr : &std::cout;
  if (log != nullptr) {
    *log << "Playing \"" << TextForDisplay(scenario.name) << "\""
         << (options.scenario ? "" : std::string(" (") + kDefaultScenarioName + ")") << "\n";
    if (!scenario.description.empty()) *log << "  " << TextForDisplay(scenario.description) << "\n";
    *log << "  run folder " << ShownPath(paths->runDir) << "\n\n";
  }

  // Declared before the watch and the player, so it is destroyed after them. Its destructor also
  // shuts the host down when an early return or an exception skips the call below.
  SimulatedHost host;
  HostSettings hostSettings = scenario.host;
  // The budget goes into a copy of the settings, as the loaded scenario is const and stays as
  // written.
  hostSettings.initExtra = WithStoreBudget(hostSettings.initExtra, options.storeBudget);
  Numora* numora = host.Begin(*paths, hostSettings, scenario.phones, error);
  if (numora == nullptr) {
    std::fprintf(stderr, "numora-sim: %s\n", ShownLines(error).c_str());
    return kExitRunFailed;
  }
  StoreWatch store(paths->dataDir);
  Player player(*numora, host, store, log);
  bool ok = player.Play(scenario);
  // ShutDown stands on the left so that it runs even when a step has failed; the other order would
  // skip it.
  ok = host.ShutDown() && ok;
  if (log != nullptr) {
    *log << "\nAll workers finished; the host detached its device cache.\n";
  }

  // Taken after the shutdown so that lines written by workers while finishing are included.
  const RunNotes notes = host.Notes();
  // The player's marks at start and end enclose the lines already shown with the steps; what lies
  // outside them is reported separately.
  const PlayedSteps played{
      player.outcomes(), player.storeAtStart(),
      Outside(notes.libraryDiagnostics, player.logsAtStart().diagnostics,
              player.logsAtEnd().diagnostics),
      Outside(notes.hostLog, player.logsAtStart().hostLog, player.logsAtEnd().hostLog)};
  RunSummary summary = Summarize(player.outcomes());
  const auto outsideDiagnostics = static_cast<std::int64_t>(played.diagnosticsOutsideSteps.size());
  const auto outsideHostLog = static_cast<std::int64_t>(played.hostLogOutsideSteps.size());
  // Summarize saw only the steps, so lines outside them are added here. Two diagnostics and one
  // host log line add 3 warnings in total: 2 library warnings, which also need action, and 1 host
  // log warning.
  summary.warnings += outsideDiagnostics + outsideHostLog;
  summary.libraryWarnings += outsideDiagnostics;
  summary.warningsNeedingAction += outsideDiagnostics;  // no step's outcome explains them
  summary.hostLogWarnings += outsideHostLog;
  auto report = ReadReport(paths->dataDir, error, /*withDeviceRows=*/true);
  std::error_code ec;
  // When there is no database file at all, this message replaces the one from ReadReport;
  // otherwise the reader's own reason is kept.
  if (!report && !fs::exists(gndd_store::DatabasePath(paths->dataDir), ec)) {
    error = "the library opened no store in " + paths->dataDir.string();
  }
  if (options.json) {
    nlohmann::json out = {{"format", kJsonFormat},
                          {"scenario", scenario.name},
                          {"run_dir", paths->runDir.string()},
                          {"steps_completed", ok}};
    out["steps"] = nlohmann::json::array();
    for (const StepOutcome& step : player.outcomes()) out["steps"].push_back(StepToJson(step));
    out["summary"] = SummaryToJson(summary);
    // A failed read leaves store present as null and adds store_error, so a consumer can rely on
    // the field being there.
    out["store"] = report ? ReportToJson(*report, &notes, &played) : nlohmann::json(nullptr);
    if (!report) out["store_error"] = error;
    std::cout << out.dump(2) << "\n";
  } else {
    if (report) {
      PrintReport(*report, &notes, &played, std::cout);
      PrintHowToOpen(*report, std::cout);
    } else {
      std::cout << "\nNo store to report: " << ShownLines(error) << "\n";
    }
    std::cout << "\n";
    PrintSummary(summary, std::cout);
  }
  // The exit code reflects the steps and the shutdown; a store that could not be read is told in
  // the output instead.
  return ok ? kExitOk : kExitRunFailed;
}

int Burst(const Options& options) {
  const auto paths = RunFolder(options);
  if (!paths) return kExitBadInput;
  // The settings are passed by position, so their order must follow the field order of the type
  // RunBurst takes.
  return RunBurst({options.burstEvents, options.burstThreads, options.rowsPerCommit, options.json,
                   options.storeBudget},
                  *paths, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  // Turns standard exceptions from all modes into a message and an exit code instead of an abrupt
  // termination.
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
      // Playing leaves the switch and continues below, which gives the function a return for any
      // other mode value as well.
      case Mode::kPlay:
        break;
    }
    return Play(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "numora-sim: %s\n", e.what());
    return kExitRunFailed;
  }
}
