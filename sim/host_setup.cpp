#include "host_setup.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

#include "gndd_store/diagnostics.h"
#include "host_framework/machine.h"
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

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

bool MakeDirectory(const fs::path& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (fs::is_directory(dir, ec)) return true;
  error = "cannot create " + dir.string() + (ec ? ": " + ec.message() : std::string());
  return false;
}

struct DiagnosticLines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

DiagnosticLines& Collected() {
  static auto* lines = new DiagnosticLines();  // the library may still write during exit
  return *lines;
}

void Collect(const char* line) {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  collected.lines.emplace_back(line);
}

}  // namespace

std::u16string HostDirectoryText(const fs::path& dir) {
  return CCodeOperation::UTF_8ToUnicode(fs::absolute(dir).lexically_normal().string()) + u"/";
}

std::optional<RunPaths> PrepareRunFolder(const std::optional<fs::path>& runDir,
                                         const fs::path& runsRoot, std::string& error) {
  RunPaths paths;
  if (runDir) {
    paths.runDir = fs::absolute(*runDir);
  } else {
    const fs::path base = fs::absolute(runsRoot) / ("run-" + Timestamp());
    paths.runDir = base;
    for (int n = 2; fs::exists(paths.runDir); ++n) {
      paths.runDir = base.string() + "-" + std::to_string(n);
    }
  }
  paths.runDir = paths.runDir.lexically_normal();
  paths.dataDir = paths.runDir / "data";
  paths.dataFileDir = paths.runDir / "host";
  paths.versionFile = paths.dataFileDir / "Host.exe";
  for (const fs::path& dir : {paths.runDir, paths.dataFileDir}) {
    if (!MakeDirectory(dir, error)) return std::nullopt;
  }
  return paths;
}

bool ConfigureHost(const RunPaths& paths, const HostSettings& host, std::string& error) {
  const fs::path dataFile = paths.dataFileDir / kDataFileName;
  std::error_code ec;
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
  if (host.appKey) config._strAppKey = *host.appKey;

  host_framework::ClearRegistry();
  host_framework::SetIs64ForTesting(host.is64);
  if (host.registryChannel) {
    host_framework::SetRegValue(HKEY_LOCAL_MACHINE, host.is64 ? kChannelKey64 : kChannelKey32,
                                kChannelValue, *host.registryChannel);
  }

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

std::vector<std::string> LibraryDiagnostics::Lines() const {
  DiagnosticLines& collected = Collected();
  std::lock_guard lock(collected.mutex);
  return collected.lines;
}

}  // namespace numora_sim
