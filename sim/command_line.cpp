#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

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
constexpr const char* kRunOptions[] = {"--burst",        "--threads",        "--rows-per-commit",
                                       "--run-dir",      "--add-to-run-dir", "--runs-dir",
                                       "--store-budget", "SCENARIO"};

// The options, as the parser below knows them; `takesValue` when the next argument is the
// option's value (unless it is given as --name=value).
struct KnownOption {
  const char* name;
  bool takesValue;
};
constexpr KnownOption kKnownOptions[] = {
    {"--burst", true},    {"--threads", true},     {"--rows-per-commit", true},
    {"--json", false},    {"--run-dir", true},     {"--add-to-run-dir", false},
    {"--runs-dir", true}, {"--help", false},       {"-h", false},
    {"--version", false}, {"--store-budget", true}};

// Edits (insertions, deletions, replacements) that turn `a` into `b`.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The first option that is not one of ours, named before anything else is checked: a
// misspelt option would otherwise be reported as what its absence causes ("--threads requires
// --burst" for --burts=100 --threads 8).
std::optional<UsageError> UnknownOption(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;  // what follows is not an option
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string_view name = arg.substr(0, arg.find('='));
    const auto known = std::find_if(std::begin(kKnownOptions), std::end(kKnownOptions),
                                    [&](const KnownOption& o) { return name == o.name; });
    if (known != std::end(kKnownOptions)) {
      if (known->takesValue && name.size() == arg.size()) ++i;  // its value may start with "-"
      continue;
    }
    std::string message = "unknown option " + std::string(name);
    const KnownOption* nearest = nullptr;
    std::size_t best = 3;  // suggest only what is at most two edits away
    for (const KnownOption& option : kKnownOptions) {
      const std::size_t d = Distance(name, option.name);
      if (d < best) best = d, nearest = &option;
    }
    if (nearest != nullptr) message += " (did you mean " + std::string(nearest->name) + "?)";
    return UsageError{message};
  }
  return std::nullopt;
}

// A size as the store takes it: bytes, or a whole number with KiB, MiB or GiB, at least 16 MiB.
CLI::Validator StoreBudget() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        const std::string unit = text.substr(digits);
        const int shift = unit.empty()    ? 0
                          : unit == "KiB" ? 10
                          : unit == "MiB" ? 20
                          : unit == "GiB" ? 30
                                          : -1;
        const std::string form =
            " (bytes, or a whole number with KiB, MiB or GiB; at least 16 MiB)";
        if (digits == 0 || shift < 0 || digits > 12) return text + " is not a size" + form;
        if ((std::stoull(text.substr(0, digits)) << shift) < (16ull << 20)) {
          return text + " is less than 16 MiB" + form;
        }
        return {};
      },
      "");
}

// A whole number from `min` to `max`, checked before CLI11 converts it, so that the message
// says what is wrong: "not a number", or the range.
template <class Number>
CLI::Validator WholeNumber(Number min, Number max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        const std::string range = std::to_string(min) + " to " + std::to_string(max);
        if (!digits) return text + " is not a number (a whole number from " + range + ")";
        if (text.size() > 18 || std::stoll(text) < static_cast<long long>(min) ||
            std::stoll(text) > static_cast<long long>(max)) {
          return text + " is out of range (" + range + ")";
        }
        return {};
      },
      "");
}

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
                    ->check(WholeNumber(std::size_t{1}, kMaxBurstEvents));
  app.add_option("--threads", options.burstThreads, "host threads of a burst (1 to 256; default 8)")
      ->type_name("T")
      ->check(WholeNumber(1, kMaxThreads))
      ->needs(burst);
  app.add_option("--rows-per-commit", rowsPerCommit,
                 "the store commits at most K rows at once during a burst (1 to 1000000)")
      ->type_name("K")
      ->check(WholeNumber(std::size_t{1}, kMaxRowsPerCommit))
      ->needs(burst);
  app.add_option("--store-budget", options.storeBudget,
                 "the store's disk budget (database, log and outbox together; default 64MiB), "
                 "passed in Init's extra text as store_budget=SIZE")
      ->type_name("SIZE")
      ->check(StoreBudget());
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

  if (auto unknown = UnknownOption(argc, argv)) return *unknown;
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
