#include "platform/run_folder.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace numora_sim {
namespace {

// Two simulators started within the same second try the same names in the same order;
// each takes the first that it can create itself.
constexpr int kMaxFreshNames = 10'000;

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string Failure(const std::string& what, const fs::path& dir, const std::error_code& ec) {
  return "cannot " + what + " " + dir.string() + ": " + ec.message();
}

// Creates the missing folders up to and including `dir`; false with the system's reason.
bool MakeFolders(const fs::path& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = Failure("create", dir, ec);
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    error = dir.string() + " is not a folder";
    return false;
  }
  return true;
}

// Refuses a folder that others may write to: they could swap the run's folders or files
// (the store's, which hold phones' identities) for links into a tree of theirs. For the run
// folder itself the sticky bit is not enough.
bool Guarded(const fs::path& dir, const char* what, bool stickyIsEnough, std::string& error) {
  const auto open = OpenToOthers(dir, stickyIsEnough);
  if (!open) return true;
  error = "refusing " + std::string(what) + " " + dir.string() + ": it is " + *open +
          ", so another user could replace what the run writes there; take their write "
          "permission away (chmod go-w) or give another folder";
  return false;
}

// Creates `dir` itself, atomically: true only when this call made it. `exists` tells a
// name that was taken apart from a real failure.
bool MakeFreshFolder(const fs::path& dir, bool& exists, std::string& error) {
  std::error_code ec;
  exists = false;
  if (fs::create_directory(dir, ec)) return true;
  if (!ec || ec == std::errc::file_exists) {
    exists = true;
    return false;
  }
  error = Failure("create", dir, ec);
  return false;
}

std::optional<fs::path> UsersFolder(const RunFolderRequest& request, std::string& error) {
  const fs::path dir = fs::absolute(*request.runDir).lexically_normal();
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    error = Failure("look at", dir, ec);
    return std::nullopt;
  }
  const auto refuseExisting = [&] {
    error = dir.string() +
            " exists already; give a new folder, or add --add-to-run-dir to add this run to it";
  };
  const auto parentGuarded = [&] {
    return !dir.has_parent_path() || Guarded(dir.parent_path(), "the folder of", true, error);
  };
  const auto guardedFolder = [&]() -> std::optional<fs::path> {
    if (!parentGuarded() || !Guarded(dir, "the run folder", false, error)) return std::nullopt;
    return dir;
  };
  if (fs::exists(status)) {
    if (!request.addToRunDir) {
      refuseExisting();
      return std::nullopt;
    }
    if (!fs::is_directory(dir, ec)) {
      error = dir.string() + " is not a folder";
      return std::nullopt;
    }
    return guardedFolder();
  }
  if (dir.has_parent_path() && !MakeFolders(dir.parent_path(), error)) return std::nullopt;
  if (!parentGuarded()) return std::nullopt;
  bool exists = false;
  if (MakeFreshFolder(dir, exists, error)) {
    KeepToOwner(dir);
    return guardedFolder();
  }
  if (exists && request.addToRunDir && fs::is_directory(dir, ec)) return guardedFolder();
  if (exists) refuseExisting();  // someone else made it meanwhile
  return std::nullopt;
}

std::optional<fs::path> FreshFolder(const fs::path& runsRoot, std::string& error) {
  const fs::path root = fs::absolute(runsRoot).lexically_normal();
  std::error_code ec;
  const bool existed = fs::exists(root, ec);
  if (!MakeFolders(root, error)) return std::nullopt;
  if (!existed) KeepToOwner(root);
  if (!Guarded(root, "the runs folder", true, error)) return std::nullopt;
  const std::string base = "run-" + Timestamp();
  for (int n = 1; n <= kMaxFreshNames; ++n) {
    const fs::path dir = root / (n == 1 ? base : base + "-" + std::to_string(n));
    bool exists = false;
    if (MakeFreshFolder(dir, exists, error)) {
      KeepToOwner(dir);
      return dir;
    }
    if (!exists) return std::nullopt;
  }
  error = "cannot create a run folder in " + root.string() + ": " + std::to_string(kMaxFreshNames) +
          " names starting with " + base + " are taken";
  return std::nullopt;
}

}  // namespace

std::optional<RunPaths> PrepareRunFolder(const RunFolderRequest& request, std::string& error) {
  const auto dir =
      request.runDir ? UsersFolder(request, error) : FreshFolder(request.runsRoot, error);
  if (!dir) return std::nullopt;
  RunPaths paths;
  paths.runDir = *dir;
  paths.dataDir = paths.runDir / kRunDataDir;
  paths.dataFileDir = paths.runDir / "host";
  paths.versionFile = paths.dataFileDir / "Host.exe";
  if (!MakeFolders(paths.dataFileDir, error)) return std::nullopt;
  return paths;
}

}  // namespace numora_sim
