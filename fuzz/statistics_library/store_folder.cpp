#include "statistics_library/store_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "gndd_store/layout.h"
#include "support/check.h"

namespace fs = std::filesystem;

namespace store_fuzz {
namespace {

// Room for the largest inputs' stores and batches, many times over.
constexpr unsigned long long kRoomInMemory = 1ull << 30;

constexpr char kFolderPrefix[] = "numora-statistics-fuzz-";
// Locked by the process that made the folder for as long as it lives.
constexpr char kInUse[] = ".in-use";

fs::path TemporaryBase() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
    return tmpdir;
  }
  struct statvfs shm {};
  if (::access("/dev/shm", W_OK | X_OK) == 0 && ::statvfs("/dev/shm", &shm) == 0 &&
      static_cast<unsigned long long>(shm.f_bavail) * shm.f_frsize >= kRoomInMemory) {
    return "/dev/shm";
  }
  return "/tmp";
}

// The folders of processes of this harness that have ended (a finding aborts the process,
// a timeout kills it) are removed by the next one that starts here. A folder is known to be
// abandoned when its lock can be taken: the system releases it when its process ends,
// however it ends. A folder with no lock file (its process died while making it) and
// anything that is not a folder of this user's are left alone.
void RemoveAbandonedFolders(const fs::path& base) {
  std::error_code error;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    if (folder.filename().string().rfind(kFolderPrefix, 0) != 0) continue;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    const int lock = ::open((folder / kInUse).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    ::close(lock);
  }
}

// Takes the lock of a new folder, and only then gives the lock file its name: a folder's
// lock file is never seen unlocked while its process lives.
void MarkInUse(const fs::path& folder) {
  const fs::path taking = folder / ".in-use.new";
  const int lock = ::open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  FUZZ_CHECK(lock >= 0 && ::flock(lock, LOCK_EX) == 0 &&
                 ::rename(taking.c_str(), (folder / kInUse).c_str()) == 0,
             "cannot lock " + folder.string());
  // Held until the process ends.
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  FUZZ_CHECK(!error, "cannot list " + dir.string() + ": " + error.message());
  return names;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary);
  out << content;
  FUZZ_CHECK(out.good(), "cannot write " + file.string());
}

}  // namespace

StoreFolder::StoreFolder() {
  const fs::path base = TemporaryBase();
  RemoveAbandonedFolders(base);
  std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot make a folder like " + pattern);
  root_ = pattern;
  MarkInUse(root_);
  std::fprintf(stderr, "statistics_library: stores in %s (removed at exit)\n", root_.c_str());

  for (int store = 0; store < kStores; ++store) fs::create_directory(DataDir(store));
  fs::create_directory(Folder());
  fs::create_directory(Absent());
  for (int i = 0; i < 5000; ++i) dataFileContent_ += static_cast<char>((i * 7919) >> 3);
  Write(DataFile(), dataFileContent_);
  Write(EmptyFile(), "");
  fs::create_directory_symlink("a", LinkToStore0());
  fs::create_directory_symlink(".", LinkToRoot());
}

StoreFolder::~StoreFolder() {
  // The library keeps its stores open to the end of the process; their files go now, and
  // what it still does with them at exit touches only the files it has open.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path StoreFolder::DataDir(int store) const { return root_ / (store == 0 ? "a" : "b"); }

void StoreFolder::CheckUntouched() const {
  const std::set<std::string> made = {"a",      "b",      "data.bin",  "empty.bin",   kInUse,
                                      "folder", "absent", "link-to-a", "link-to-root"};
  FUZZ_CHECK(Names(root_) == made, "something was made or removed in " + root_.string());
  FUZZ_CHECK(Names(Absent()).empty(), "something was made in " + Absent().string());
  FUZZ_CHECK(Names(Folder()).empty(), "something was made in " + Folder().string());
  FUZZ_CHECK(ReadAll(DataFile()) == dataFileContent_, DataFile().string() + " was changed");
  FUZZ_CHECK(fs::is_symlink(LinkToStore0()) && fs::read_symlink(LinkToStore0()) == "a",
             LinkToStore0().string() + " was changed");
  const std::set<std::string> storeFiles = {
      gndd_store::kDatabaseFileName, std::string(gndd_store::kDatabaseFileName) + "-wal",
      std::string(gndd_store::kDatabaseFileName) + "-shm", gndd_store::kOutboxDirName};
  for (int store = 0; store < kStores; ++store) {
    for (const std::string& name : Names(DataDir(store))) {
      FUZZ_CHECK(storeFiles.count(name) == 1,
                 "a file that is not the store's in " + DataDir(store).string() + ": " + name);
    }
  }
}

void StoreFolder::EmptyOutboxes() const {
  for (int store = 0; store < kStores; ++store) {
    const fs::path outbox = gndd_store::OutboxPath(DataDir(store));
    for (const std::string& name : Names(outbox)) {
      std::error_code error;
      fs::remove(outbox / name, error);
      FUZZ_CHECK(!error, "cannot remove " + (outbox / name).string() + ": " + error.message());
    }
  }
}

std::set<std::string> StoreFolder::OutboxFiles(int store) const {
  const fs::path outbox = gndd_store::OutboxPath(DataDir(store));
  const std::set<std::string> names = Names(outbox);
  for (const std::string& name : names) {
    struct stat info {};
    const std::string path = (outbox / name).string();
    FUZZ_CHECK(::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode),
               path + " is not a plain file");
    FUZZ_CHECK((info.st_mode & 0777) == 0600, path + " is not for its owner alone");
  }
  return names;
}

}  // namespace store_fuzz
