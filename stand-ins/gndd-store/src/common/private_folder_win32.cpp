/*
 * Picks a random name in the temporary folder, creates the folder under it, and ties its removal
 * to the returned object's lifetime.
 */
#include <random>
#include <system_error>

#include "private_folder.h"
#include "utf8_path.h"

namespace gndd_store {

std::unique_ptr<PrivateFolder> PrivateFolder::Create(std::string& error) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return nullptr;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path path =
        base / ("gndd-read-" + std::to_string(random()) + std::to_string(random()));
    // create_directory is false, without an error, when the name is taken: try another.
    if (std::filesystem::create_directory(path, ec)) {
      return std::unique_ptr<PrivateFolder>(new PrivateFolder(path));
    }
    // A real error ends the loop at once; only a taken name uses up one of the 16 attempts.
    if (ec) break;
  }
  // After 16 taken names ec is clear, so the message carries no system reason.
  error = "cannot make a private folder in " + Utf8Of(base) + (ec ? ": " + ec.message() : "");
  return nullptr;
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace gndd_store
