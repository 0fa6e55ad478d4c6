/*
 * Reads a file through a POSIX descriptor in bounded chunks, so that even an endless source ends
 * one byte past the limit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_reading.h"

namespace numora_sim {
namespace {

FileReadError FromErrno(int error) { return FileReadError{std::strerror(error)}; }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::variant<std::string, FileReadError> ReadFileUpTo(const std::filesystem::path& path,
                                                      std::size_t limit) {
  // O_NOCTTY keeps a terminal opened by this path from becoming the controlling one; O_CLOEXEC
  // keeps the descriptor out of executed programs.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return FromErrno(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return FromErrno(errno);
  // Opening a folder for reading succeeds, so it has to be recognised here.
  if (S_ISDIR(status.st_mode)) return FromErrno(EISDIR);

  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() <= limit) {
    // With a limit of 100000 the requests are 65536 and then 34465 bytes, ending at 100001.
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
    const ssize_t got = ::read(file.get(), buffer, wanted);
    if (got < 0) {
      // A signal interrupted the call before it read anything, so it is repeated.
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace numora_sim
