/*
 * Puts batch files on disk so that a crash leaves either a whole file or a leftover recognisable
 * by its name. WriteFileDurably writes and flushes a temporary, renames it to its final name and
 * then flushes the folder; that order is what makes the guarantee hold. ListOutbox recognises both
 * kinds of file by the same prefixes and suffixes that built their names, so the two sides must
 * change together.
 */
#include "outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "gndd_store/layout.h"

namespace gndd_store {
namespace {

constexpr char kTemporaryPrefix[] = ".";
constexpr char kTemporarySuffix[] = ".tmp";

std::string TemporaryName(const std::string& name) {
  return kTemporaryPrefix + name + kTemporarySuffix;
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix, and substr would then throw.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Needs no size test: substr stops at the end of the text, and a shorter piece compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Owns a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a late write error, so it is checked.
  bool Close() {
    // Forgets the descriptor before closing it, even if closing fails: the destructor must not
    // close a number that another thread may have been given meanwhile.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads errno, so call it before another system call can overwrite it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A write may accept only part of the data: of 100 bytes, 60 may be taken, and the loop goes on
// with the other 40. An interrupted call is repeated.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool SyncDirectory(const std::filesystem::path& dir) {
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

// Pads to eight digits but never cuts: 42 gives 00000042, 123456789 keeps its nine. Names
// therefore sort in id order only up to 99999999.
std::string BatchFileName(std::int64_t batchId) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(batchId));
  return kBatchFilePrefix + std::string(digits) + kBatchFileSuffix;
}

bool WriteFileDurably(const std::filesystem::path& dir, const std::string& name,
                      std::string_view content, std::string& error) {
  const std::filesystem::path temporary = dir / TemporaryName(name);
  const std::filesystem::path final = dir / name;
  // O_TRUNC lets a leftover temporary of the same name be reused.
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    error = ErrnoText("cannot create the batch file");
    return false;
  }
  bool ok = WriteAll(fd.get(), content);
  if (!ok) error = ErrnoText("cannot write the batch file");
  // Must precede the rename, or a crash could leave the final name on incomplete content.
  if (ok && ::fsync(fd.get()) != 0) ok = false, error = ErrnoText("cannot flush the batch file");
  // Closes in either case, but keeps the first error if there already was one.
  if (!fd.Close() && ok) ok = false, error = ErrnoText("cannot close the batch file");
  if (ok && ::rename(temporary.c_str(), final.c_str()) != 0) {
    ok = false, error = ErrnoText("cannot rename the batch file");
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself survives a crash only once the folder is flushed.
  if (!SyncDirectory(dir)) {
    error = ErrnoText("cannot flush the outbox folder");
    ::unlink(final.c_str());
    return false;
  }
  return true;
}

// A file that is already gone counts as removed, so a removal can be repeated.
bool RemoveFile(const std::filesystem::path& dir, const std::string& name) {
  return ::unlink((dir / name).c_str()) == 0 || errno == ENOENT;
}

// An error on opening or advancing ends the loop, and the listing holds the names found until
// then. Names of neither pattern are ignored.
OutboxListing ListOutbox(const std::filesystem::path& dir) {
  OutboxListing listing;
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (StartsWith(name, kTemporaryPrefix) && EndsWith(name, kTemporarySuffix)) {
      listing.temporaries.push_back(name);
    } else if (StartsWith(name, kBatchFilePrefix) && EndsWith(name, kBatchFileSuffix)) {
      listing.batchFiles.push_back(name);
    }
  }
  return listing;
}

}  // namespace gndd_store
