// The folder a run writes to: made fresh for each run, so that two simulators started at
// once never share one, or named by the user and refused when it exists unless asked to add
// to it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace numora_sim {

// A run folder keeps the host's data directory, and so the store, here.
inline constexpr char kRunDataDir[] = "data";

struct RunPaths {
  std::filesystem::path runDir;       // the host's working directory
  std::filesystem::path dataDir;      // the host's data directory: the store lives here
  std::filesystem::path dataFileDir;  // holds "ubdg.log"
  std::filesystem::path versionFile;
};

struct RunFolderRequest {
  std::optional<std::filesystem::path> runDir;  // the user's folder, else a fresh one
  bool addToRunDir = false;                     // an existing runDir is used, not refused
  std::filesystem::path runsRoot;               // where fresh folders are made
};

// Creates the run folder (and "host/" inside it). Nullopt with `error` naming the folder
// and the system's reason when it cannot be had; nothing is created then but the parent
// folders that were missing.
std::optional<RunPaths> PrepareRunFolder(const RunFolderRequest& request, std::string& error);

// Whether others than the user may change what `dir` holds: nullopt when they may not, else
// the reason ("writable by its group and others (mode 0777)"). `stickyIsEnough`: a folder
// with the sticky bit (as /tmp) counts as safe, since there no one else can rename or remove
// the user's entries. Windows keeps access lists instead of modes: always nullopt there.
std::optional<std::string> OpenToOthers(const std::filesystem::path& dir, bool stickyIsEnough);

// Takes the write permission of group and others from a folder this run has just made (a
// umask of 0 would leave it open to them).
void KeepToOwner(const std::filesystem::path& dir);

// Where fresh run folders go when the user names none: a folder of this user's own in the
// system's temp folder, created if missing. Nullopt with `error` when it cannot be created,
// or when what is there is not a folder of this user's (another user's, or a symlink).
std::optional<std::filesystem::path> DefaultRunsRoot(std::string& error);

}  // namespace numora_sim
