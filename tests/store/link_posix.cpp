/*
 * Makes and detects symbolic links and makes FIFOs for the store tests, through std::filesystem
 * and mkfifo.
 */
#include <sys/stat.h>

#include <system_error>

#include "store_test_support.h"

namespace store_test {

bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  // With an error code this doesn't throw: a name already taken returns false.
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

// Looks at the link itself, so a dangling one still counts.
bool IsLink(const std::filesystem::path& path) { return std::filesystem::is_symlink(path); }

bool MakeFifo(const std::filesystem::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }

}  // namespace store_test
