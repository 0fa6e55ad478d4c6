// The simulated host's surroundings: the host's files in the run folder, its configuration
// and registry values, and captures of everything the process writes to its logs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "numora/host/wide_text.h"
#include "platform/run_folder.h"
#include "scenario/scenario.h"

namespace numora_sim {

// Writes the host's files, fills the configuration and registry, and makes the run folder
// the working directory (where the module looks for its debug marker).
bool ConfigureHost(const RunPaths& paths, const HostSettings& host, std::string& error);

// Init's extra text with the store's budget added as "store_budget=SIZE" (after a ';' when
// the text holds something already); the text as it is without a budget.
WideString WithStoreBudget(const WideString& extra, const std::optional<std::string>& budget);

// The directory texts as the host hands them over: UTF-16, ending with a separator.
WideString HostDirectoryText(const std::filesystem::path& dir);

// Library diagnostics collected while one lives (the library writes them to stderr
// otherwise). The first kMaxKeptDiagnostics lines are kept, the rest only counted, so that
// a scenario of a million refused calls cannot fill the memory.
inline constexpr std::size_t kMaxKeptDiagnostics = 10'000;

class LibraryDiagnostics {
 public:
  LibraryDiagnostics();
  LibraryDiagnostics(const LibraryDiagnostics&) = delete;
  LibraryDiagnostics& operator=(const LibraryDiagnostics&) = delete;
  ~LibraryDiagnostics();

  // Every line so far, kept or not.
  std::size_t Count() const;
  // The kept lines from `first` on, at most `max` of them.
  std::vector<std::string> Lines(std::size_t first = 0,
                                 std::size_t max = kMaxKeptDiagnostics) const;
};

}  // namespace numora_sim
