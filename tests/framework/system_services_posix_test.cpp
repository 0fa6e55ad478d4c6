// The POSIX backends of the file, registry, system, version and clock services.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_framework/machine.h"
#include "host_framework/testing.h"
#include "numora/host/utilities.h"
#include "numora/host/win32_api.h"
#include "numora_testing/temp_dir.h"

using numora_testing::TempDir;

namespace {

namespace fs = std::filesystem;

// Compares the services with state the tests set up or read on their own: files in a temporary
// directory, registry values put in through host_framework, and the system's boot clock. The
// working directory, the registry and the is64 override belong to the whole process, so they are
// put back after use, by a scope object, by the fixture or by the test itself. Missing files and
// values are expected to read as false, empty or zero, not as an error.
WideString Wide(const fs::path& path) { return path.string<WideChar>(); }

// Changes the process-wide working directory for one scope. Declared after a TempDir, it is
// destroyed first, so the process has left the directory before that is removed.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;
  ~ScopedWorkingDir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// The parent directory must exist, since a stream creates none.
void WriteFile(const fs::path& path) { std::ofstream(path) << "content"; }

TEST(FileOperationTest, WorkingDirectoryEndsWithOneSeparator) {
  TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  // The system reports the working directory with symbolic links resolved, so a temporary path
  // that leads through a link would not compare equal without this.
  const fs::path dir = fs::canonical(temp.path());

  {
    ScopedWorkingDir inTemp(dir);
    EXPECT_EQ(CFileOperation::GetCurrWorkingDir(), Wide(dir) + WIDE_TEXT("/"));
  }
  {
    ScopedWorkingDir inRoot("/");
    EXPECT_EQ(CFileOperation::GetCurrWorkingDir(), WIDE_TEXT("/")) << "no doubled separator";
  }
}

TEST(FileOperationTest, IsFileExistIsTrueOnlyForAnExistingFile) {
  TempDir temp;
  const fs::path file = temp.path() / "log.dll";
  const fs::path nonAscii = temp.path() / u8"d\u00e9j\u00e0-\u4e2d.txt";
  WriteFile(file);
  WriteFile(nonAscii);
  fs::create_directory(temp.path() / "folder");

  EXPECT_TRUE(CFileOperation::IsFileExist(Wide(file).c_str()));
  EXPECT_TRUE(CFileOperation::IsFileExist(Wide(nonAscii).c_str()));
  EXPECT_FALSE(CFileOperation::IsFileExist(Wide(temp.path() / "missing.dll").c_str()));
  EXPECT_FALSE(CFileOperation::IsFileExist(Wide(temp.path() / "folder").c_str()));
  EXPECT_FALSE(CFileOperation::IsFileExist(WIDE_TEXT("")));
  EXPECT_FALSE(CFileOperation::IsFileExist(nullptr));
}

TEST(FileOperationTest, IsFileExistResolvesRelativeNamesInTheWorkingDirectory) {
  TempDir temp;
  WriteFile(temp.path() / "log.dll");
  ScopedWorkingDir inTemp(temp.path());

  EXPECT_TRUE(CFileOperation::IsFileExist(WIDE_TEXT("log.dll")));
  EXPECT_FALSE(CFileOperation::IsFileExist(WIDE_TEXT("ubdg.log")));
}

TEST(FileOperationTest, MakeLocalDirCreatesMissingParents) {
  TempDir temp;
  const fs::path nested = temp.path() / "Data" / u8"N\u00fcmora" / "Logs";
  // The trailing slash leaves an empty last part in the path, which must not count as one more
  // directory to create.
  const fs::path withSeparator = temp.path() / "Other" / "Logs/";
  const fs::path file = temp.path() / "plain-file";
  WriteFile(file);

  EXPECT_TRUE(CFileOperation::MakeLocalDir(Wide(nested)));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(CFileOperation::MakeLocalDir(Wide(nested))) << "existing already";
  EXPECT_TRUE(CFileOperation::MakeLocalDir(Wide(withSeparator)));
  EXPECT_TRUE(fs::is_directory(temp.path() / "Other" / "Logs"));
  EXPECT_FALSE(CFileOperation::MakeLocalDir(Wide(file))) << "a file is in the way";
  EXPECT_FALSE(CFileOperation::MakeLocalDir(Wide(file / "below")));
  EXPECT_FALSE(CFileOperation::MakeLocalDir(WIDE_TEXT("")));
}

// The store is shared by the whole process. Clearing it before and after gives a test an empty
// start and leaves nothing behind for tests outside this fixture.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { host_framework::ClearRegistry(); }
  void TearDown() override { host_framework::ClearRegistry(); }
};

TEST_F(RegistryTest, ValuesAreKeptPerRootSubkeyAndName) {
  const WideString subkey = WIDE_TEXT("Software\\PhoneManager");
  // The second, third and fourth values each differ from this one in a single part of the key:
  // root, subkey or name. A store that ignored one part would mix them up.
  host_framework::SetRegValue(HKEY_LOCAL_MACHINE, subkey, WIDE_TEXT("ChannelID"),
                              WIDE_TEXT("machine-channel"));
  host_framework::SetRegValue(HKEY_CURRENT_USER, subkey, WIDE_TEXT("ChannelID"),
                              WIDE_TEXT("user-channel"));
  host_framework::SetRegValue(HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\Other"),
                              WIDE_TEXT("ChannelID"), WIDE_TEXT("other"));
  host_framework::SetRegValue(HKEY_LOCAL_MACHINE, subkey, WIDE_TEXT("Version"),
                              WIDE_TEXT("\u4e2d 3.1"));

  // The first four rows read back what was set. The others find no value and expect empty text,
  // such as Version, which was set under the machine root but not under the user root.
  const struct {
    HKEY root;
    WideString subkey;
    WideString name;
    WideString expected;
  } reads[] = {
      {HKEY_LOCAL_MACHINE, subkey, WIDE_TEXT("ChannelID"), WIDE_TEXT("machine-channel")},
      {HKEY_CURRENT_USER, subkey, WIDE_TEXT("ChannelID"), WIDE_TEXT("user-channel")},
      {HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\Other"), WIDE_TEXT("ChannelID"),
       WIDE_TEXT("other")},
      {HKEY_LOCAL_MACHINE, subkey, WIDE_TEXT("Version"), WIDE_TEXT("\u4e2d 3.1")},
      {HKEY_CURRENT_USER, subkey, WIDE_TEXT("Version"), WIDE_TEXT("")},
      {HKEY_LOCAL_MACHINE, subkey, WIDE_TEXT("Missing"), WIDE_TEXT("")},
      {HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\Missing"), WIDE_TEXT("ChannelID"), WIDE_TEXT("")},
      {HKEY_LOCAL_MACHINE, WIDE_TEXT(""), WIDE_TEXT(""), WIDE_TEXT("")},
  };
  for (const auto& read : reads) {
    EXPECT_EQ(CRegOperation::GetRegValue(read.root, read.subkey, read.name), read.expected)
        << CCodeOperation::UnicodeToUTF_8(read.subkey + WIDE_TEXT("\\") + read.name);
  }
}

TEST_F(RegistryTest, LaterValueReplacesTheEarlierAndClearEmptiesAll) {
  host_framework::SetRegValue(HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\X"), WIDE_TEXT("ChannelID"),
                              WIDE_TEXT("first"));
  host_framework::SetRegValue(HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\X"), WIDE_TEXT("ChannelID"),
                              WIDE_TEXT("second"));
  EXPECT_EQ(CRegOperation::GetRegValue(HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\X"),
                                       WIDE_TEXT("ChannelID")),
            WIDE_TEXT("second"));

  host_framework::ClearRegistry();
  EXPECT_EQ(CRegOperation::GetRegValue(HKEY_LOCAL_MACHINE, WIDE_TEXT("Software\\X"),
                                       WIDE_TEXT("ChannelID")),
            WIDE_TEXT(""));
}

TEST(SystemInfoTest, Is64CanBeOverriddenAndRestored) {
  const bool machine = CSystemInfo::is64();
  // A 64-bit process needs a 64-bit system, so here the answer is known. A 32-bit process can run
  // on either, so nothing is checked then.
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(machine);
  }

  host_framework::SetIs64ForTesting(false);
  EXPECT_FALSE(CSystemInfo::is64());
  host_framework::SetIs64ForTesting(true);
  EXPECT_TRUE(CSystemInfo::is64());
  // An empty optional takes the override away; without this the forced value would stay for later
  // tests.
  host_framework::SetIs64ForTesting(std::nullopt);
  EXPECT_EQ(CSystemInfo::is64(), machine);
}

TEST(VersionTest, FilesWithoutAVersionResourceReadAsZeros) {
  TempDir temp;
  const fs::path file = temp.path() / "host.exe";
  WriteFile(file);

  EXPECT_EQ(CVersion::GetFileVersion(Wide(file).c_str()).ToStringW(), WIDE_TEXT("0.0.0.0"));
  EXPECT_EQ(CVersion::GetFileVersion(Wide(temp.path() / "missing.exe").c_str()).ToStringW(),
            WIDE_TEXT("0.0.0.0"));
  EXPECT_EQ(CVersion::GetFileVersion(nullptr).ToStringW(), WIDE_TEXT("0.0.0.0"));
}

TEST(VersionTest, TextJoinsTheFourPartsInDecimal) {
  CVersion version;
  version._nMajor = 5;
  version._nMinor = 12;
  version._nBuild = 0;
  version._nRevision = 65535;
  EXPECT_EQ(version.ToStringW(), WIDE_TEXT("5.12.0.65535"));
}

// The sum is made in 64 bits and then cut to 32, so it wraps after 4294967296 ms, about 49.7 days:
// 4294968 seconds come out as 704.
std::uint32_t BootMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                                    static_cast<unsigned long long>(now.tv_nsec) / 1000000ull);
}

TEST(TickCountTest, IsMillisecondsSinceBootInThirtyTwoBits) {
  // The tick must fall between two readings of the boot clock. With before 4294967290, tick 4 and
  // after 10, the differences are 10 and 16, which passes; a tick from shortly before the first
  // reading would give a huge difference and fail.
  const std::uint32_t before = BootMilliseconds();
  const DWORD tick = GetTickCount();
  const std::uint32_t after = BootMilliseconds();

  // Unsigned differences, so the check holds across a wrap of the counter too.
  EXPECT_LE(static_cast<std::uint32_t>(tick - before), static_cast<std::uint32_t>(after - before));
  static_assert(sizeof(DWORD) == 4);
}

TEST(TickCountTest, AdvancesWithTime) {
  const DWORD first = GetTickCount();
  timespec pause{0, 30 * 1000 * 1000};
  // A signal can end nanosleep early; it then writes the time left into pause, and the loop sleeps
  // the rest, so at least 30 ms pass.
  while (nanosleep(&pause, &pause) != 0) {
  }
  const DWORD second = GetTickCount();

  EXPECT_GE(static_cast<DWORD>(second - first), 30u);
}

}  // namespace
