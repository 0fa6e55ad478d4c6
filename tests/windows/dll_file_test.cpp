// What Numora.dll tells the loader and the file-version reader: its exports are the Numora
// class and nothing else, it imports the framework and the statistics library as DLLs of
// their own, and it carries the project's version. The framework DLL it imports has none of
// the seams that tests replace; the framework's testing build has them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "module_file.h"
#include "numora/host/utilities.h"
#include "numora/version.h"
#include "pe_image.h"

namespace {

// When the text is shorter than the prefix, compare() takes what there is and finds it unequal, so
// no length check is needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The length is checked first: with a longer suffix the subtraction would wrap round and compare()
// would throw.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Gives an empty list both for a file that cannot be read and for one without exports, so a caller
// that loops over the names must first check that there are some.
std::vector<std::string> ReadableExports() {
  const auto image = ReadPeImage(ModuleDllPath());
  if (!image) return {};
  std::vector<std::string> readable;
  for (const auto& name : image->exportedNames) readable.push_back(Demangle(name));
  return readable;
}

// What exporting the class brings: its members, the thunks for its bases, its tables.
bool BelongsToTheNumoraClass(const std::string& name) {
  // The prefix must stand at the very start: "Numora::Start()" belongs, while a free function that
  // merely takes a Numora does not.
  for (const char* prefix :
       {"Numora::", "virtual thunk to Numora::", "non-virtual thunk to Numora::"}) {
    if (StartsWith(name, prefix)) return true;
  }
  // These are compared whole, so the table of another class whose name begins with Numora is
  // refused.
  for (const char* table :
       {"vtable for Numora", "VTT for Numora", "typeinfo for Numora", "typeinfo name for Numora"}) {
    if (name == table) return true;
  }
  // A construction vtable is named after a base and the class it is built in, as in "construction
  // vtable for Base-in-Numora". The base varies, so just the two ends are checked.
  return StartsWith(name, "construction vtable for ") && EndsWith(name, "-in-Numora");
}

TEST(ModuleDll, ExportsTheNumoraClassAndNothingElse) {
  const auto exports = ReadableExports();
  ASSERT_FALSE(exports.empty()) << ModuleDllPath() << " has no readable export table";
  for (const auto& name : exports) {
    EXPECT_TRUE(BelongsToTheNumoraClass(name)) << "exported but not the class's: " << name;
  }
}

// One member the host links to, and exactly how many exports must begin with that prefix.
struct Needed {
  const char* prefix;  // the readable name up to what identifies the overload
  std::size_t count;
};

class ModuleDllExport : public ::testing::TestWithParam<Needed> {};

TEST_P(ModuleDllExport, IsThereForTheHost) {
  const auto exports = ReadableExports();
  // Thunks are not counted, since their readable names begin with "virtual thunk to" or
  // "non-virtual thunk to" and not with the prefix.
  const auto found = std::count_if(exports.begin(), exports.end(), [](const std::string& name) {
    return StartsWith(name, GetParam().prefix);
  });
  EXPECT_EQ(static_cast<std::size_t>(found), GetParam().count) << GetParam().prefix;
}

// A prefix ends where it is just long enough. "ForcePostData(int)" with its parenthesis keeps
// ForcePostDataProc out, and the NumoraFunc prefix stops before the parameters in which its two
// overloads differ. A prefix ending in "(" covers every overload of that name, so a new overload
// would raise the count and fail the test.
INSTANTIATE_TEST_SUITE_P(
    Interface, ModuleDllExport,
    ::testing::Values(Needed{"Numora::GetInstance()", 1}, Needed{"Numora::_pInstance", 1},
                      Needed{"Numora::Numora(Numora const&)", 2},  // complete and base object
                      Needed{"Numora::operator=(Numora const&)", 1}, Needed{"Numora::Start()", 1},
                      Needed{"Numora::Stop()", 1}, Needed{"Numora::ForcePostData(int)", 1},
                      Needed{"Numora::ForcePostDataProc(int)", 1},
                      Needed{"Numora::SendDeviceEvent(void*, void*)", 1},
                      Needed{"Numora::SendFunctionStatistic(char const*, char const*, ", 1},
                      Needed{"Numora::NumoraFunc(StatisticFuncID, char const*, ", 2},
                      Needed{"Numora::SendStatisticFuncEventProc(", 1},
                      Needed{"vtable for Numora", 1}, Needed{"typeinfo for Numora", 1}),
    [](const auto& info) { return "Export" + std::to_string(info.index); });

TEST(ModuleDll, ImportsTheFrameworkAndTheStatisticsLibraryFromTheirOwnDlls) {
  const auto image = ReadPeImage(ModuleDllPath());
  ASSERT_TRUE(image);
  std::vector<std::string> dlls;
  for (std::string dll : image->importedDlls) {
    // Windows ignores case in DLL names, so they are lowered before comparing. The unsigned char
    // parameter matters because tolower() is undefined for negative values.
    std::transform(dll.begin(), dll.end(), dll.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    dlls.push_back(dll);
  }
  // Further imports are allowed; the test asks only that these three are present.
  for (const char* expected : {"gndd.dll", "libhost_framework.dll", "kernel32.dll"}) {
    EXPECT_NE(std::find(dlls.begin(), dlls.end(), expected), dlls.end()) << expected;
  }
}

// One build of the framework DLL and whether it should offer the testing calls.
struct FrameworkCase {
  const char* name;
  const wchar_t* dll;
  bool seams;  // exports the ...ForTesting calls
};

void PrintTo(const FrameworkCase& row, std::ostream* os) { *os << row.name; }

class FrameworkDll : public ::testing::TestWithParam<FrameworkCase> {};

TEST_P(FrameworkDll, ExportsTestingSeamsOnlyInItsTestingBuild) {
  const auto image = ReadPeImage(BesideThisProgram(GetParam().dll));
  ASSERT_TRUE(image) << "cannot read " << BesideThisProgram(GetParam().dll);
  std::vector<std::string> seams;
  for (const auto& name : image->exportedNames) {
    // A mangled name still spells out its identifiers, so the search works on the raw export;
    // demangling is for the failure text.
    if (name.find("ForTesting") != std::string::npos) seams.push_back(Demangle(name));
  }
  if (GetParam().seams) {
    // The count is exact, so adding or removing a testing call means changing this number and the
    // list beside it.
    EXPECT_EQ(seams.size(), 5u)
        << "thread start, retry timing, is64, worker counts and their reset";
  } else {
    EXPECT_TRUE(seams.empty()) << "for example " << (seams.empty() ? "" : seams.front());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, FrameworkDll,
    ::testing::Values(FrameworkCase{"WhatHostsGet", L"libhost_framework.dll", false},
                      FrameworkCase{"TestingBuild", L"libhost_framework_testing.dll", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A null module handle stands for the program itself. The returned length leaves out the
// terminator, so the string holds just the path.
WideString ThisExecutable() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return WideString(path, length);
}

// The strings are held by value because they are computed when the cases are registered, before
// any test runs.
struct VersionCase {
  const char* name;
  WideString path;
  WideString version;
};

class FileVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FileVersion, ComesFromTheVersionResource) {
  EXPECT_EQ(CVersion::GetFileVersion(GetParam().path.c_str()).ToStringW(), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileVersion,
    ::testing::Values(VersionCase{"ModuleDllCarriesTheProjectsVersion",
                                  ModuleDllPath().string<WideChar>(),
                                  CCodeOperation::UTF_8ToUnicode(NUMORA_VERSION_TEXT ".0")},
                      VersionCase{"FileWithoutResource", ThisExecutable(), L"0.0.0.0"},
                      VersionCase{"MissingFile", L"C:\\no\\such\\file.dll", L"0.0.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
