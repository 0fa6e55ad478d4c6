/*
 * Puts in place the process-wide state that the module reads (files, configuration, registry and
 * working directory) and collects the diagnostic lines of the store library. The lines go into one
 * mutex-guarded collection shared by the process. LibraryDiagnostics holds no lines itself: it
 * installs and removes the sink and reads that collection, so counts carry on from one object to
 * the next.
 */
#include "host_setup.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>

#include "gndd_store/diagnostic_sink.h"
#include "host_framework/machine.h"
#include "host_framework/testing.h"
#include "numora/host/config.h"
#include "numora/host/utilities.h"
#include "numora/host/win32_api.h"

namespace fs = std::filesystem;

namespace numora_sim {
namespace {

constexpr char16_t kChannelKey64[] = u"Software\\Wow6432Node\\Corvane\\Service";
constexpr char16_t kChannelKey32[] = u"Software\\Corvane\\Service";
constexpr char16_t kChannelValue[] = u"ChannelID";
constexpr char kDebugMarker[] = "log.dll";
constexpr char kDataFileName[] = "ubdg.log";

// count also covers lines that were not kept, so it can exceed lines.size() but not fall below it.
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

// The trailing slash lets a file name be appended directly: "run/../data" with /tmp as working
// directory becomes "/tmp/data/".
std::u16string HostDirectoryText(const fs::path& dir) {
  return CCodeOperation::UTF_8ToUnicode(fs::absolute(dir).lexically_normal().string()) + u"/";
}

bool ConfigureHost(const RunPaths& paths, const HostSettings& host, std::string& error) {
  const fs::path dataFile = paths.dataFileDir / kDataFileName;
  std::error_code ec;
  // An old file is removed even when the scenario supplies none, so that the module does not find
  // data from an earlier run. A missing file is no error here.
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
  config._strDataDir = HostDirectoryText(paths.dataDir);
  config._strDataFileDir = HostDirectoryText(paths.dataFileDir);
  config._strVersionFile = CCodeOperation::UTF_8ToUnicode(paths.versionFile.string());
  config._strChannelID = host.channel;
  config._strInitExtra = host.initExtra;
  config._nInitParam = host.initParam;
  // Without an app key in the scenario, the configuration keeps the value it already has.
  if (host.appKey) config._strAppKey = *host.appKey;

  host_framework::ClearRegistry();
  host_framework::SetIs64ForTesting(host.is64);
  if (host.registryChannel) {
    // On 64-bit Windows the registry keys of 32-bit software live under Wow6432Node, so the path
    // has to agree with the is64 setting made above.
    host_framework::SetRegValue(HKEY_LOCAL_MACHINE, host.is64 ? kChannelKey64 : kChannelKey32,
                                kChannelValue, *host.registryChannel);
  }

  // HostDirectoryText resolves relative paths against the current directory, so this change has to
  // come after those calls.
  fs::current_path(paths.runDir, ec);
  if (ec) {
    error = "cannot enter " + paths.runDir.string() + ": " + ec.message();
    return false;
  }
  fs::remove(paths.runDir / kDebugMarker, ec);
  if (host.debugOutput) std::ofstream(paths.runDir / kDebugMarker) << "";
  return true;
}

LibraryDiagnostics::LibraryDiagnostics() { gndd_store::SetDiagnosticSink(&Collect); }

LibraryDiagnostics::~LibraryDiagnostics() { gndd_store::SetDiagnosticSink(nullptr); }

std::size_t LibraryDiagnostics::Count() const {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  return collected.count;
}

std::vector<std::string> LibraryDiagnostics::Lines(std::size_t first, std::size_t max) const {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  // A mark counts dropped lines too, so it may lie past the kept ones; returning here also keeps
  // the subtraction below from wrapping around. With 10 lines kept, first 7 and max 20 give the
  // last 3.
  if (first >= collected.lines.size()) return {};
  const auto begin = collected.lines.begin() + static_cast<std::ptrdiff_t>(first);
  return {begin,
          begin + static_cast<std::ptrdiff_t>(std::min(max, collected.lines.size() - first))};
}

}  // namespace numora_sim
