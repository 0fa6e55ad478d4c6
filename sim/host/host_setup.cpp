/*
 * Prepares the surroundings a simulated host needs and captures the library's diagnostics.
 * ConfigureHost writes the files, fills the shared configuration and then enters the run folder.
 * LibraryDiagnostics installs Collect as the library's sink; the lines go to one process-wide,
 * mutex-guarded store that Count and Lines read and that is never cleared.
 */
#include "host/host_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>

#include "gndd_store/diagnostic_sink.h"
#include "host_framework/testing.h"
#include "numora/host/config.h"
#include "numora/host/utilities.h"
#include "numora/host/win32_api.h"
#include "platform/host_registry.h"

namespace fs = std::filesystem;

namespace numora_sim {
namespace {

constexpr char kDebugMarker[] = "log.dll";
constexpr char kDataFileName[] = "ubdg.log";

struct DiagnosticLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::size_t count = 0;
};

DiagnosticLines& Collected() {
  static auto* lines = new DiagnosticLines();  // the library may still write during exit
  return *lines;
}

void Collect(const char* line) {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  ++collected.count;
  if (collected.lines.size() < kMaxKeptDiagnostics) {
    try {
      collected.lines.emplace_back(line);
    } catch (const std::bad_alloc&) {
      // the line is counted; the library's thread must not see an exception
    }
  }
}

}  // namespace

// The module appends file names to these directly, so they end with the system's separator.
WideString HostDirectoryText(const fs::path& dir) {
  // u8string() gives UTF-8 on every system, unlike string(), whose encoding depends on the
  // platform.
  const std::u8string utf8 = fs::absolute(dir).lexically_normal().u8string();
  return CCodeOperation::UTF_8ToUnicode(std::string(utf8.begin(), utf8.end())) +
         static_cast<WideChar>(fs::path::preferred_separator);
}

// The budget is passed on unchecked. With "a=1" and "64MiB" the result is
// "a=1;store_budget=64MiB"; with an empty extra there is no leading semicolon.
WideString WithStoreBudget(const WideString& extra, const std::optional<std::string>& budget) {
  if (!budget) return extra;
  const WideString item = CCodeOperation::UTF_8ToUnicode("store_budget=" + *budget);
  return extra.empty() ? item : extra + CCodeOperation::UTF_8ToUnicode(";") + item;
}

bool ConfigureHost(const RunPaths& paths, const HostSettings& host, std::string& error) {
  const fs::path dataFile = paths.dataFileDir / kDataFileName;
  std::error_code ec;
  // Clears what an earlier run left in a reused folder, so that a host without a data file really
  // has none.
  fs::remove(dataFile, ec);
  if (host.dataFile) {
    std::ofstream(dataFile, std::ios::binary) << *host.dataFile;
    if (!fs::exists(dataFile)) {
      error = "cannot write " + dataFile.string();
      return false;
    }
  }
  std::ofstream(paths.versionFile, std::ios::binary) << "host executable stand-in\n";

  CConfig& config = *CConfig::GetInstance();
  // Must come before the change of working directory below, because HostDirectoryText resolves
  // relative paths against the current one.
  config._strDataDir = HostDirectoryText(paths.dataDir);
  config._strDataFileDir = HostDirectoryText(paths.dataFileDir);
  config._strVersionFile = CCodeOperation::UTF_8ToUnicode(paths.versionFile.string());
  config._strChannelID = host.channel;
  config._strInitExtra = host.initExtra;
  config._nInitParam = host.initParam;
  // Without a key in the settings, the configuration keeps the one it has.
  if (host.appKey) config._strAppKey = *host.appKey;

  host_framework::SetIs64ForTesting(host.is64);
  if (std::string refused; !SetRegistryChannel(host.is64, host.registryChannel, refused)) {
    std::fprintf(stderr, "numora-sim: %s; the run goes on without it\n", refused.c_str());
  }

  fs::current_path(paths.runDir, ec);
  if (ec) {
    error = "cannot enter " + paths.runDir.string() + ": " + ec.message();
    return false;
  }
  // A marker from an earlier run would otherwise leave debug output on; the file's presence
  // matters, so it is created empty.
  fs::remove(paths.runDir / kDebugMarker, ec);
  if (host.debugOutput) std::ofstream(paths.runDir / kDebugMarker) << "";
  return true;
}

LibraryDiagnostics::LibraryDiagnostics() { gndd_store::SetDiagnosticSink(&Collect); }

// Removes the sink whichever object set it, so only one should live at a time.
LibraryDiagnostics::~LibraryDiagnostics() { gndd_store::SetDiagnosticSink(nullptr); }

std::size_t LibraryDiagnostics::Count() const {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  return collected.count;
}

std::vector<std::string> LibraryDiagnostics::Lines(std::size_t first, std::size_t max) const {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  if (first >= collected.lines.size()) return {};
  const auto begin = collected.lines.begin() + static_cast<std::ptrdiff_t>(first);
  // Limits the count to what is left after first: with 10000 lines kept, first 9998 and max 10
  // give 2 lines.
  return {begin,
          begin + static_cast<std::ptrdiff_t>(std::min(max, collected.lines.size() - first))};
}

}  // namespace numora_sim
