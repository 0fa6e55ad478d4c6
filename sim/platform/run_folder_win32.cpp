// The runs' root in the user's own temp folder (Windows gives each user one), made for the
// user alone: the folder it is made in passes on the user's own access list.
#include <windows.h>

#include <system_error>

#include "platform/run_folder.h"

namespace fs = std::filesystem;

namespace numora_sim {

std::optional<fs::path> DefaultRunsRoot(std::string& error) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temp folder: " + ec.message() + "; give --runs-dir or --run-dir";
    return std::nullopt;
  }
  const fs::path root = temp / "numora-sim";
  if (!CreateDirectoryW(root.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    error =
        "cannot create " + root.string() + ": " + std::system_category().message(GetLastError());
    return std::nullopt;
  }
  // A link or a file there is not the runs' folder.
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = root.string() + " is not a folder; give --runs-dir or --run-dir";
    return std::nullopt;
  }
  return root;
}

// The folders the runs use inherit the user's own access list (the temp folder's, or one the
// user made); modes do not exist here.
std::optional<std::string> OpenToOthers(const fs::path&, bool) { return std::nullopt; }

void KeepToOwner(const fs::path&) {}

}  // namespace numora_sim
