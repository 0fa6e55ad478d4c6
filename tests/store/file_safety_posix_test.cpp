// What the store does to files it meets: a refused database stays byte for byte as it was,
// links are never followed, what it creates is its owner's alone, and a data directory that
// is removed or replaced under an open store is noticed instead of written past.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

int Event(StatisticHandle handle, const char* id) {
  return gndd::EventCount(handle, id, nullptr, nullptr, 0, nullptr, 0, nullptr, 1);
}

// A link where the store keeps a file: refused, and what it points to is left alone.
struct Link {
  const char* name;
  fs::path (*where)(const fs::path& dataDir);
  bool directory;  // the link's target is a folder
  const char* reason;
};

void PrintTo(const Link& value, std::ostream* out) { *out << value.name; }

const Link kLinks[] = {
    {"DatabaseIsALink", [](const fs::path& d) { return gndd_store::DatabasePath(d); }, false,
     "the database is a symbolic link"},
    {"OutboxIsALink", [](const fs::path& d) { return gndd_store::OutboxPath(d); }, true,
     "the outbox is a symbolic link"},
};

class LinkedStoreFile : public ::testing::TestWithParam<Link> {};

TEST_P(LinkedStoreFile, IsRefusedAndItsTargetUntouched) {
  TempDir dir, elsewhere;
  const fs::path target = elsewhere.path() / "target";
  if (GetParam().directory) {
    fs::create_directory(target);
  } else {
    std::ofstream(target) << "someone else's file";
  }
  fs::create_symlink(target, GetParam().where(dir.path()));
  const auto before = Snapshot(elsewhere.path());
  DiagnosticCapture diagnostics;
  EXPECT_EQ(OpenSession(dir.path()), 0u);
  EXPECT_NE(diagnostics.Joined().find(GetParam().reason), std::string::npos)
      << diagnostics.Joined();
  EXPECT_EQ(Snapshot(elsewhere.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Store, LinkedStoreFile, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileSafety, ADataDirectoryThatIsALinkIsRefusedButLinksAboveItAreFollowed) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  DiagnosticCapture diagnostics;
  EXPECT_EQ(OpenSession(dir.path() / "link"), 0u);
  EXPECT_NE(diagnostics.Joined().find("the data directory is a symbolic link"), std::string::npos)
      << diagnostics.Joined();
  EXPECT_TRUE(fs::is_empty(dir.path() / "real"));

  // The one case kept: a link among the folders above the data directory (the host's path
  // may run through one); the data directory itself is a real folder.
  fs::create_directory(dir.path() / "real" / "data");
  const StatisticHandle handle = OpenSession(dir.path() / "link" / "data");
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Event(handle, "through-a-link-above"), gndd_store::kRecorded);
  EXPECT_EQ(ReadStore(dir.path() / "real" / "data")->Events().size(), 1u);
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(FileSafety, WhatTheStoreCreatesIsItsOwnersAloneWhateverTheUmask) {
  TempDir dir;
  const mode_t old = ::umask(0);
  const StatisticHandle handle = OpenSession(dir.path());
  ::umask(old);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(Event(handle, "e"), gndd_store::kRecorded);
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);

  const fs::path database = gndd_store::DatabasePath(dir.path());
  EXPECT_EQ(ModeOf(database), 0600u);
  EXPECT_EQ(ModeOf(database.string() + "-wal"), 0600u);
  EXPECT_EQ(ModeOf(database.string() + "-shm"), 0600u);
  EXPECT_EQ(ModeOf(gndd_store::OutboxPath(dir.path())), 0700u);
  const auto batches = BatchFiles(dir.path());
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(ModeOf(batches[0]), 0600u);
}

// A database that exists already keeps its mode, however wide; its log and the log's index
// are its owner's alone all the same, whether SQLite makes them now or they were left, wider,
// by an earlier writer.
struct WiderDatabase {
  const char* name;
  mode_t mode;
  bool companionsLeft;
};

void PrintTo(const WiderDatabase& value, std::ostream* out) { *out << value.name; }

class BesideAWiderDatabase : public ::testing::TestWithParam<WiderDatabase> {};

TEST_P(BesideAWiderDatabase, TheLogAndItsIndexAreTheOwnersAlone) {
  TempDir dir;
  MakeStoreInChild(dir.path(), 2);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  const fs::path log = database.string() + "-wal", index = database.string() + "-shm";
  ASSERT_EQ(::chmod(database.c_str(), GetParam().mode), 0);
  for (const fs::path& companion : {log, index}) {
    if (GetParam().companionsLeft) {
      ASSERT_EQ(::chmod(companion.c_str(), GetParam().mode), 0);
    } else {
      fs::remove(companion);
    }
  }
  const mode_t old = ::umask(0);
  const StatisticHandle handle = OpenSession(dir.path());
  ::umask(old);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(Event(handle, "e"), gndd_store::kRecorded);
  EXPECT_EQ(ModeOf(database), GetParam().mode);
  EXPECT_EQ(ModeOf(log), 0600u);
  EXPECT_EQ(ModeOf(index), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Store, BesideAWiderDatabase,
                         ::testing::Values(WiderDatabase{"GroupAndOthersRead", 0644, false},
                                           WiderDatabase{"EveryoneWrites", 0666, false},
                                           WiderDatabase{"CompanionsLeftWider", 0644, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What happens to the data directory under an open store.
struct Upheaval {
  const char* name;
  void (*apply)(const fs::path& dataDir, const fs::path& aside);
};

void PrintTo(const Upheaval& value, std::ostream* out) { *out << value.name; }

const Upheaval kUpheavals[] = {
    {"Removed", [](const fs::path& d, const fs::path&) { fs::remove_all(d); }},
    {"MovedAway", [](const fs::path& d, const fs::path& aside) { fs::rename(d, aside); }},
    {"RemovedAndCreatedAgain",
     [](const fs::path& d, const fs::path&) {
       fs::remove_all(d);
       fs::create_directory(d);
     }},
    {"ReplacedByAnotherStore",
     [](const fs::path& d, const fs::path& aside) {
       fs::rename(d, aside);
       fs::create_directory(d);
       MakeDatabase(gndd_store::DatabasePath(d), "PRAGMA user_version = 0;");
     }},
};

class DataDirectoryUpheaval : public ::testing::TestWithParam<Upheaval> {};

TEST_P(DataDirectoryUpheaval, CallsFailInsteadOfReportingRowsThatAreNotThere) {
  TempDir root;
  const fs::path dir = root.path() / "data";
  fs::create_directory(dir);
  const StatisticHandle handle = OpenSession(dir);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(Event(handle, "before"), gndd_store::kRecorded);

  GetParam().apply(dir, root.path() / "aside");
  DiagnosticCapture diagnostics;
  EXPECT_EQ(Event(handle, "after"), gndd_store::kStoreFailed);
  EXPECT_EQ(gndd::SendInit(handle, 1), gndd_store::kStoreFailed);
  EXPECT_NE(diagnostics.Joined().find("removed or replaced"), std::string::npos)
      << diagnostics.Joined();

  // Init opens the store at the path anew, and its rows reach that file.
  fs::create_directories(dir);
  const StatisticHandle again = OpenSession(dir);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(Event(again, "anew"), gndd_store::kRecorded);
  const auto events = ReadStore(dir)->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().eventId, "anew");
  for (const auto& event : events) EXPECT_NE(event.eventId, "after");
  EXPECT_EQ(Event(handle, "old-session"), gndd_store::kStoreFailed);
}

INSTANTIATE_TEST_SUITE_P(Store, DataDirectoryUpheaval, ::testing::ValuesIn(kUpheavals),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child process under an ordinary user (when the tests run as root,
// permissions would not stop them); the child's exit code, or -1.
template <class Body>
int InChildWithoutPrivileges(const fs::path& ownedDir, Body body) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(ownedDir)) {
      if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return -1;
    }
    if (::chown(ownedDir.c_str(), kNobody, kNobody) != 0) return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(FileSafety, AStoreThatCouldNotBeOpenedIsTriedAgainByTheNextInit) {
  TempDir root;
  const fs::path dir = root.path() / "data";
  fs::create_directory(dir);
  ASSERT_NE(OpenSession(dir), 0u);
  // A copy of that store, read-only for the user who opens it first.
  TempDir copy;
  fs::permissions(copy.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::copy(dir, copy.path() / "data", fs::copy_options::recursive);
  const fs::path data = copy.path() / "data";
  fs::permissions(data, fs::perms::all);
  const int code = InChildWithoutPrivileges(data, [&] {
    const fs::path database = gndd_store::DatabasePath(data);
    DiagnosticCapture quiet;
    fs::permissions(database, fs::perms::owner_read);
    if (OpenSession(data) != 0) return 1;  // a read-only database is refused
    fs::permissions(database, fs::perms::owner_read | fs::perms::owner_write);
    const StatisticHandle handle = OpenSession(data);
    if (handle == 0) return 2;  // the failure was kept
    return Event(handle, "after the fix") == gndd_store::kRecorded ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
