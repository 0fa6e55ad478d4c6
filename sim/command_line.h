// The simulator's command line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace numora_sim {

enum class Mode { kPlay, kBurst, kReport, kHelp };

struct Options {
  Mode mode = Mode::kPlay;
  std::optional<std::filesystem::path> scenario;  // kPlay: a file, else the built-in default
  std::filesystem::path reportPath;               // kReport
  std::size_t burstEvents = 0;                    // kBurst
  int burstThreads = 8;
  std::optional<std::size_t> rowsPerCommit;
  bool json = false;
  std::optional<std::filesystem::path> runDir;
  std::optional<std::filesystem::path> runsRoot;
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> ParseCommandLine(int argc, const char* const* argv);
extern const char kUsage[];

}  // namespace numora_sim
