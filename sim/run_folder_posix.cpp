/*
 * Picks a per-user folder below the temp directory, making it when absent and accepting an
 * existing one just when it is a real directory owned by this user.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "run_folder.h"

namespace fs = std::filesystem;

namespace numora_sim {

std::optional<fs::path> DefaultRunsRoot(std::string& error) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  const fs::path root = temp / ("numora-sim-" + std::to_string(::getuid()));
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + root.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The temp folder is everyone's: what is there may have been put there by another user.
  struct stat status {};
  // lstat does not follow a symbolic link, so a link here fails the directory test below even if
  // it leads to this user's folder.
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

}  // namespace numora_sim
