/*
 * Makes a fresh directory under the system's temporary one and removes it, contents included, on
 * destruction.
 */
#include "numora_testing/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>

namespace numora_testing {

TempDir::TempDir() {
  // Shared by the whole process, so two directories made in the same clock tick still get
  // different names.
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          ("numora-test-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
           std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing out of the destructor.
  std::error_code ignored;
  // A test may have taken its own write access away; give it back so everything goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

WideString TempDir::HostDir() const {
  WideString dir = path_.string<WideChar>();
  // The trailing separator lets a file name be appended directly.
  dir.push_back(static_cast<WideChar>(std::filesystem::path::preferred_separator));
  return dir;
}

}  // namespace numora_testing
