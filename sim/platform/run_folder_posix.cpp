/*
 * Makes and checks run folders by POSIX owner and mode bits. The runs' root gets the user's ID in
 * its name and mode 0700; what is there already is accepted only after its type and owner are
 * looked at. The checks report through `error` or a returned reason.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/run_folder.h"

namespace fs = std::filesystem;

namespace numora_sim {

std::optional<fs::path> DefaultRunsRoot(std::string& error) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  const fs::path root = temp / ("numora-sim-" + std::to_string(::getuid()));
  // EEXIST passes, since the root of an earlier run is reused; the checks below decide whether it
  // may be.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + root.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The temp folder is everyone's: what is there may have been put there by another user.
  struct stat status {};
  // With lstat a symlink is seen as itself and fails the S_ISDIR test, wherever it points.
  if (::lstat(root.c_str(), &status) != 0) {
    error = "cannot look at " + root.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
    error = root.string() + " is not a folder of this user's; give --runs-dir or --run-dir";
    return std::nullopt;
  }
  return root;
}

std::optional<std::string> OpenToOthers(const fs::path& dir, bool stickyIsEnough) {
  struct stat status {};
  if (::lstat(dir.c_str(), &status) != 0) return std::nullopt;  // the caller's checks say why
  // Mode 0775 gives "writable by its group (mode 0775)"; 01777 passes when the sticky bit is
  // enough.
  const mode_t writers = status.st_mode & (S_IWGRP | S_IWOTH);
  if (writers == 0 || (stickyIsEnough && (status.st_mode & S_ISVTX) != 0)) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  const char* who = writers == (S_IWGRP | S_IWOTH) ? "its group and others"
                    : writers == S_IWGRP           ? "its group"
                                                   : "others";
  return std::string("writable by ") + who + " (mode " + mode + ")";
}

void KeepToOwner(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove,
                  ec);
}

}  // namespace numora_sim
