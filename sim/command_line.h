// The simulator's command line: play a scenario, fire a burst, or report an existing store.
// Options that would do nothing in the chosen mode are errors, not ignored.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace numora_sim {

enum class Mode { kPlay, kBurst, kReport, kShowText };

// The process exit codes, as the help text lists them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitBadInput = 2;

// The version of the JSON reports' shape (sim/README.md): raised when a field that scripts
// may rely on changes its meaning or goes away.
inline constexpr int kJsonFormat = 1;

struct Options {
  Mode mode = Mode::kPlay;
  std::string text;                               // kShowText: the help or the version
  std::optional<std::filesystem::path> scenario;  // kPlay: a file, else the built-in default
  std::filesystem::path reportPath;               // kReport
  std::size_t burstEvents = 0;                    // kBurst
  int burstThreads = 8;
  std::optional<std::size_t> rowsPerCommit;
  std::optional<std::string> storeBudget;  // a size the store takes, e.g. "64MiB"
  bool json = false;
  std::optional<std::filesystem::path> runDir;
  bool addToRunDir = false;  // an existing runDir is used instead of refused
  std::optional<std::filesystem::path> runsRoot;
};

struct UsageError {
  std::string message;  // one line, without the program's name
};

// Never throws.
std::variant<Options, UsageError> ParseCommandLine(int argc, const char* const* argv);

// What to suggest after a usage error.
inline constexpr char kUsageHint[] = "run numora-sim --help for the options";

}  // namespace numora_sim
