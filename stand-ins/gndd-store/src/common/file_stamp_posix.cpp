/*
 * Reads size and modification time, in nanoseconds since the epoch, from one stat() call, which
 * follows a link to its target.
 */
#include <sys/stat.h>

#include "file_stamp.h"

namespace gndd_store {

std::optional<FileStamp> StampOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{
      static_cast<std::uint64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace gndd_store
