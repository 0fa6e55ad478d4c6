#include "command_line.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace numora_sim {

const char kUsage[] =
    "usage:\n"
    "  numora-sim [SCENARIO.json] [--json] [--run-dir DIR | --runs-dir DIR]\n"
    "      play a scenario (without one, the built-in default session) against the real\n"
    "      module, library and host framework, then report what the store holds\n"
    "  numora-sim --burst N [--threads T] [--rows-per-commit K] [--json] [--run-dir DIR]\n"
    "      fire N function events from T host threads (default 8), check that the store\n"
    "      holds exactly N, and print the delivered rate; K=1 commits row by row\n"
    "  numora-sim report PATH [--json]\n"
    "      report what an existing store holds (PATH: a data directory or the database)\n"
    "\n"
    "  --run-dir DIR   the run's folder (the host's working and data directories go there)\n"
    "  --runs-dir DIR  make a fresh run folder inside DIR (default: the system's temp folder)\n"
    "  --json          the report as JSON on standard output\n";

namespace {

template <class Number>
bool ParseNumber(std::string_view text, Number min, Number max, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

}  // namespace

std::variant<Options, UsageError> ParseCommandLine(int argc, const char* const* argv) {
  Options options;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.mode = Mode::kHelp;
      return options;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--run-dir" || arg == "--runs-dir") {
      const auto dir = value();
      if (!dir || dir->empty()) return UsageError{std::string(arg) + " needs a folder"};
      (arg == "--run-dir" ? options.runDir : options.runsRoot) = std::filesystem::path(*dir);
    } else if (arg == "--burst") {
      const auto n = value();
      if (!n || !ParseNumber<std::size_t>(*n, 1, 10'000'000, options.burstEvents)) {
        return UsageError{"--burst needs a number of events from 1 to 10000000"};
      }
      options.mode = Mode::kBurst;
    } else if (arg == "--threads") {
      const auto n = value();
      if (!n || !ParseNumber(*n, 1, 256, options.burstThreads)) {
        return UsageError{"--threads needs a number from 1 to 256"};
      }
    } else if (arg == "--rows-per-commit") {
      const auto n = value();
      std::size_t rows = 0;
      if (!n || !ParseNumber<std::size_t>(*n, 1, 1'000'000, rows)) {
        return UsageError{"--rows-per-commit needs a number from 1 to 1000000"};
      }
      options.rowsPerCommit = rows;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError{"unknown option " + std::string(arg)};
    } else {
      positional.push_back(arg);
    }
  }

  if (!positional.empty() && positional[0] == "report") {
    if (options.mode == Mode::kBurst) return UsageError{"report and --burst do not go together"};
    if (positional.size() != 2) return UsageError{"report needs exactly one PATH"};
    options.mode = Mode::kReport;
    options.reportPath = positional[1];
    return options;
  }
  if (options.runDir && options.runsRoot) {
    return UsageError{"give --run-dir or --runs-dir, not both"};
  }
  if (options.mode == Mode::kBurst) {
    if (!positional.empty()) return UsageError{"--burst plays no scenario file"};
    return options;
  }
  if (positional.size() > 1) return UsageError{"at most one scenario file"};
  if (!positional.empty()) options.scenario = std::filesystem::path(positional[0]);
  return options;
}

}  // namespace numora_sim
