#include "command_line.h"

#include <CLI/CLI.hpp>
#include <new>

#include "numora/version.h"

namespace numora_sim {
namespace {

constexpr std::size_t kMaxBurstEvents = 10'000'000;
constexpr int kMaxThreads = 256;
constexpr std::size_t kMaxRowsPerCommit = 1'000'000;

constexpr char kDescription[] =
    "numora-sim plays a host around the real Numora module, the host-framework stand-in and\n"
    "the real statistics library, then reports what the library stored.\n"
    "\n"
    "  numora-sim [SCENARIO.json]     play a scenario (default: the built-in session)\n"
    "  numora-sim --burst N           fire N function events from --threads host threads\n"
    "  numora-sim report PATH         report an existing store, running nothing\n";

constexpr char kFooter[] =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the run failed (workers did not finish, a thread could not start, a burst count\n"
    "     did not match)\n"
    "  2  bad input (command line, scenario, run folder, or no store at a report path)\n";

// Options of playing and bursting that a report cannot use.
constexpr const char* kRunOptions[] = {"--burst",   "--threads",        "--rows-per-commit",
                                       "--run-dir", "--add-to-run-dir", "--runs-dir",
                                       "SCENARIO"};

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// Throws only what CLI11 or the allocator may throw outside parsing itself.
std::variant<Options, UsageError> Parse(int argc, const char* const* argv) {
  Options options;
  CLI::App app(kDescription, "numora-sim");
  app.footer(kFooter);
  // Options start with "-" on every system: on Windows CLI11 would also take "/name", which a
  // path given as it is on Linux (and under Wine) begins with.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("numora-sim ") + NUMORA_VERSION_TEXT);
  app.require_subcommand(0, 1);

  std::string scenario, runDir, runsRoot;
  std::size_t rowsPerCommit = 0;
  auto* scenarioOption =
      app.add_option("SCENARIO", scenario, "scenario file (JSON; see sim/README.md)");
  auto* burst = app.add_option("--burst", options.burstEvents,
                               "load mode: fire N function events, then check that the store "
                               "holds exactly N (1 to 10000000)")
                    ->type_name("N")
                    ->check(CLI::Range(std::size_t{1}, kMaxBurstEvents).description(""));
  app.add_option("--threads", options.burstThreads, "host threads of a burst (1 to 256; default 8)")
      ->type_name("T")
      ->check(CLI::Range(1, kMaxThreads).description(""))
      ->needs(burst);
  app.add_option("--rows-per-commit", rowsPerCommit,
                 "the store commits at most K rows at once during a burst (1 to 1000000)")
      ->type_name("K")
      ->check(CLI::Range(std::size_t{1}, kMaxRowsPerCommit).description(""))
      ->needs(burst);
  app.add_flag("--json", options.json, "the report as JSON on standard output");
  auto* runDirOption =
      app.add_option("--run-dir", runDir, "the run's folder; refused if it exists already")
          ->type_name("DIR");
  app.add_flag("--add-to-run-dir", options.addToRunDir,
               "use the --run-dir folder even if it exists (its store gains a session)")
      ->needs(runDirOption);
  app.add_option("--runs-dir", runsRoot,
                 "make a fresh run folder inside DIR (default: numora-sim in the temp folder)")
      ->type_name("DIR")
      ->excludes(runDirOption);
  scenarioOption->excludes(burst);

  auto* report = app.add_subcommand("report", "report what an existing store holds");
  std::string reportPath;
  report->add_option("PATH", reportPath, "a run folder, its data folder, or the database")
      ->required();
  report->add_flag("--json", options.json, "the report as JSON on standard output");
  report->fallthrough();  // so that run options after PATH are named below, not just "extra"

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    options.mode = Mode::kShowText;
    options.text = app.help();
    return options;
  } catch (const CLI::CallForVersion& version) {
    options.mode = Mode::kShowText;
    options.text = std::string(version.what()) + "\n";
    return options;
  } catch (const CLI::ParseError& error) {
    return UsageError{OneLine(error.what())};
  }

  if (report->parsed()) {
    for (const char* name : kRunOptions) {
      if (app.count(name) > 0) {
        return UsageError{std::string(name) + " does nothing with report"};
      }
    }
    options.mode = Mode::kReport;
    options.reportPath = reportPath;
    return options;
  }
  if (!runDir.empty()) options.runDir = std::filesystem::path(runDir);
  if (!runsRoot.empty()) options.runsRoot = std::filesystem::path(runsRoot);
  if (app.count("--run-dir") > 0 && runDir.empty()) return UsageError{"--run-dir needs a folder"};
  if (app.count("--runs-dir") > 0 && runsRoot.empty()) {
    return UsageError{"--runs-dir needs a folder"};
  }
  if (app.count("--rows-per-commit") > 0) options.rowsPerCommit = rowsPerCommit;
  if (burst->count() > 0) {
    options.mode = Mode::kBurst;
  } else if (!scenario.empty()) {
    options.scenario = std::filesystem::path(scenario);
  } else if (scenarioOption->count() > 0) {
    return UsageError{"the scenario file name is empty"};
  }
  return options;
}

}  // namespace

std::variant<Options, UsageError> ParseCommandLine(int argc, const char* const* argv) {
  try {
    return Parse(argc, argv);
  } catch (const std::bad_alloc&) {
    return UsageError{"out of memory reading the command line"};
  } catch (const std::exception& error) {
    return UsageError{OneLine(error.what())};
  }
}

}  // namespace numora_sim
