#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "files.h"

namespace gndd_store::platform {
namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

FileIdentity IdentityOfStat(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closing can report a late write error, so it is checked.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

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

// The first `limit` bytes of the plain file `name` in `folder` (all of it when shorter), and
// its size. `whole`: only a file of at most `limit` bytes, read to its end (it did not grow
// while being read).
bool ReadPlainStart(int folder, const std::string& name, std::size_t limit, std::string& content,
                    std::uint64_t& size, bool whole) {
  Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  if (whole && size > limit) return false;
  try {
    content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
  } catch (...) {
    return false;
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  char extra = 0;
  return !whole || ::read(fd.get(), &extra, 1) == 0;
}

}  // namespace

EntryKind KindOf(const std::string& path, std::string& error) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::kMissing;
    error = ErrnoText("cannot look at it");
    return EntryKind::kError;
  }
  if (S_ISLNK(status.st_mode)) return EntryKind::kSymlink;
  if (S_ISDIR(status.st_mode)) return EntryKind::kDirectory;
  if (S_ISREG(status.st_mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOfStat(status);
}

IdentityLook LookUpIdentity(const std::string& path) noexcept {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    return {IdentityLook::Kind::kFound, IdentityOfStat(status), ""};
  }
  const int code = errno;
  // No such entry, or a folder on the way is no folder now: the name stands for nothing.
  if (code == ENOENT || code == ENOTDIR) return {IdentityLook::Kind::kNone, {}, ""};
  return {IdentityLook::Kind::kUnknown, {}, std::strerror(code)};
}

bool IsWritableDirectory(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

bool CreateOwnerOnlyFile(const std::string& path, std::string& error) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kOwnerOnlyFileMode));
  // The mode given to open() is narrowed by the umask; fchmod sets it exactly.
  if (fd.get() < 0 || ::fchmod(fd.get(), kOwnerOnlyFileMode) != 0) {
    error = ErrnoText("cannot create it");
    if (fd.get() >= 0) ::unlink(path.c_str());
    return false;
  }
  return fd.Close() || (error = ErrnoText("cannot create it"), false);
}

bool CreateOwnerOnlyDirectory(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), kOwnerOnlyDirectoryMode) != 0) {
    error = ErrnoText("cannot create it");
    return false;
  }
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fchmod(fd.get(), kOwnerOnlyDirectoryMode) != 0) {
    error = ErrnoText("cannot set its permissions");
    ::rmdir(path.c_str());
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::uint64_t PlainFileSize(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

bool CreateDatabaseCompanions(const std::string&, std::vector<std::string>&, std::string&) {
  return true;  // SQLite would give them the database's mode anyway (see files.h)
}

void RestrictDatabaseCompanions(const std::string& databasePath) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string path = databasePath + suffix;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & 07777) == kOwnerOnlyFileMode) {
      continue;
    }
    // Not open() and fchmod(): closing a descriptor of the file would release the POSIX
    // locks SQLite holds on it in this process. The no-follow form goes through an O_PATH
    // descriptor, whose closing releases none.
    ::fchmodat(AT_FDCWD, path.c_str(), kOwnerOnlyFileMode, AT_SYMLINK_NOFOLLOW);
  }
}

RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to,
                                    std::string& error) {
  int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a second name, which link() never gives over an
    // existing one, then the first name goes.
    rc = ::link(from.c_str(), to.c_str());
    if (rc == 0) ::unlink(from.c_str());
  }
  if (rc != 0) {
    if (errno == EEXIST) return RenameResult::kTaken;
    if (errno == ENOENT && ::access(from.c_str(), F_OK) != 0) return RenameResult::kSourceMissing;
    error = ErrnoText("cannot rename it");
    return RenameResult::kFailed;
  }
  const std::size_t slash = to.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
  return RenameResult::kDone;
}

FolderLock FolderLock::Acquire(const std::string& dir, std::chrono::milliseconds timeout,
                               std::string& error) {
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    error = ErrnoText("cannot open the data directory");
    return FolderLock();
  }
  // flock() has no timed form: short naps, growing to 20 ms, until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto nap = std::chrono::microseconds(200);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = ErrnoText("cannot lock the data directory");
      return FolderLock();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      char text[96];
      std::snprintf(text, sizeof text, "another process kept the data directory locked for %lld s",
                    static_cast<long long>(timeout.count() / 1000));
      error = text;
      return FolderLock();
    }
    std::this_thread::sleep_for(nap);
    nap = std::min<std::chrono::microseconds>(nap * 2, std::chrono::milliseconds(20));
  }
  return FolderLock(fd.Release());
}

FolderLock::FolderLock(FolderLock&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() noexcept {
  // Closing the descriptor releases the flock() (and no SQLite lock: it is a folder).
  if (native_ != -1) ::close(static_cast<int>(std::exchange(native_, -1)));
}

Directory Directory::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ELOOP || errno == ENOTDIR ? "it is not a folder (or a symbolic link)"
                                               : ErrnoText("cannot open it");
    return Directory();
  }
  return Directory(fd, path);
}

Directory::Directory(Directory&& other) noexcept
    : native_(std::exchange(other.native_, -1)), path_(std::move(other.path_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = std::exchange(other.native_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Directory::~Directory() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

std::optional<FileIdentity> Directory::Identity() const {
  const int folder = static_cast<int>(native_);
  struct stat status {};
  if (folder < 0 || ::fstat(folder, &status) != 0) return std::nullopt;
  return IdentityOfStat(status);
}

bool Directory::WriteNewFile(const std::string& temporary, const std::string& final,
                             std::span<const std::string_view> parts, std::string& error) const {
  const int folder = static_cast<int>(native_);
  // What failed is noted first and put into words only once nothing is left behind.
  const char* failed = nullptr;
  int failure = 0;
  const auto fail = [&](const char* what) {
    if (failed == nullptr) failed = what, failure = errno;
  };
  Descriptor fd(::openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode));
  if (fd.get() < 0) {
    error = ErrnoText("cannot create the batch file");
    return false;
  }
  if (::fchmod(fd.get(), kOwnerOnlyFileMode) != 0) fail("cannot set the batch file's permissions");
  for (const std::string_view part : parts) {
    if (failed == nullptr && !WriteAll(fd.get(), part)) fail("cannot write the batch file");
  }
  if (failed == nullptr && ::fsync(fd.get()) != 0) fail("cannot flush the batch file");
  if (!fd.Close()) fail("cannot close the batch file");
  // The final name carries a number of its own: nothing else has it, and rename() replaces
  // a link of that name rather than writing through it.
  if (failed == nullptr && ::renameat(folder, temporary.c_str(), folder, final.c_str()) != 0) {
    fail("cannot rename the batch file");
  }
  if (failed != nullptr) {
    ::unlinkat(folder, temporary.c_str(), 0);
  } else if (::fsync(folder) != 0) {
    fail("cannot flush the outbox folder");
    ::unlinkat(folder, final.c_str(), 0);
  }
  if (failed == nullptr) return true;
  errno = failure;
  error = ErrnoText(failed);
  return false;
}

bool Directory::RemovePlainFile(const std::string& name) const {
  const int folder = static_cast<int>(native_);
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISREG(status.st_mode)) return false;
  return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool Directory::ListPlainFiles(std::vector<std::string>& names,
                               std::vector<std::uint64_t>* sizes) const {
  const int folder = static_cast<int>(native_);
  // fdopendir takes over the descriptor it is given, so it gets a copy of ours.
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  bool ok = true;
  try {
    while (const dirent* entry = ::readdir(dir)) {
      struct stat status {};
      if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(status.st_mode)) {
        names.emplace_back(entry->d_name);
        if (sizes != nullptr) sizes->push_back(static_cast<std::uint64_t>(status.st_size));
      }
    }
  } catch (...) {
    ok = false;  // out of memory: the listing is incomplete
  }
  ::closedir(dir);
  return ok;
}

bool Directory::ReadPlainFile(const std::string& name, std::size_t limit,
                              std::string& content) const {
  std::uint64_t size = 0;
  return ReadPlainStart(static_cast<int>(native_), name, limit, content, size, true);
}

bool Directory::ReadPlainFileStart(const std::string& name, std::size_t limit, std::string& content,
                                   std::uint64_t& size) const {
  return ReadPlainStart(static_cast<int>(native_), name, limit, content, size, false);
}

void KeepLibraryLoaded() {}  // linked -z nodelete

std::int64_t CurrentProcessId() { return ::getpid(); }

std::uint64_t UniqueNumber() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  // No entropy yet (early boot): the clock, the process and a counter still differ per call.
  static std::atomic<std::uint64_t> counter{0};
  const auto now =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return now ^ (static_cast<std::uint64_t>(::getpid()) << 40) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
}

}  // namespace gndd_store::platform
