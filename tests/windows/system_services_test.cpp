// The framework's Win32 backends for text and files: the ANSI code page, the system's upper
// case, and the wide file and directory calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "numora/host/utilities.h"
#include "numora_testing/temp_dir.h"

using numora_testing::TempDir;

namespace {

struct Narrowing {
  const char* name;
  WideString text;
  // Bytes in the ANSI code page, not UTF-8.
  std::string expected;
};

class AnsiCodePage : public ::testing::TestWithParam<Narrowing> {};

// The expectations are those of code page 1252, which an English or Western system uses.
TEST_P(AnsiCodePage, WstringToStringNarrowsToIt) {
  // The machine's setting decides the bytes, so another code page skips the case instead of
  // failing it.
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  EXPECT_EQ(CCodeOperation::WstringToString(GetParam().text), GetParam().expected);
}

// The euro literal is split because a hex escape takes every hex digit that follows, and \x805
// would be one escape. U+4E2D has no byte in 1252 and becomes a question mark, while the 1 after
// it survives.
INSTANTIATE_TEST_SUITE_P(
    Texts, AnsiCodePage,
    ::testing::Values(Narrowing{"Empty", L"", ""}, Narrowing{"Ascii", L"store-7", "store-7"},
                      Narrowing{"LatinIsOneByte", L"k\u00e4se", "k\xe4se"},
                      Narrowing{"EuroSign", L"\u20ac5",
                                "\x80"
                                "5"},
                      Narrowing{"UnrepresentableBecomesDefault", L"\u4e2d1", "?1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Upper {
  const char* name;
  WideString text;
  WideString expected;
};

class SystemUpperCase : public ::testing::TestWithParam<Upper> {};

TEST_P(SystemUpperCase, MapsCharacterForCharacter) {
  EXPECT_EQ(CStrOperation::toUpperW(GetParam().text), GetParam().expected);
}

// Full Unicode upper case would turn the sharp s into SS and lengthen the text; here the word
// keeps its six characters. Digits and punctuation pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, SystemUpperCase,
                         ::testing::Values(Upper{"Hex", L"0a1b:c2-ff", L"0A1B:C2-FF"},
                                           Upper{"Latin", L"\u00e9t\u00e9", L"\u00c9T\u00c9"},
                                           Upper{"Cyrillic", L"\u0436", L"\u0416"},
                                           Upper{"SharpSStaysOneCharacter", L"stra\u00dfe",
                                                 L"STRA\u00dfE"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WideFileCalls, MakeLocalDirCreatesEveryMissingLevelWhateverTheSeparator) {
  TempDir root;
  // Three levels are missing at first, divided by both kinds of slash, and the trailing backslash
  // must not count as a further one.
  const WideString nested = root.HostDir() + L"Logs\\\u00e9t\u00e9/deep\\";
  EXPECT_TRUE(CFileOperation::MakeLocalDir(nested));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / L"Logs" / L"\u00e9t\u00e9" / L"deep"));
  EXPECT_TRUE(CFileOperation::MakeLocalDir(nested)) << "an existing directory is fine";
  EXPECT_FALSE(CFileOperation::IsFileExist(nested.c_str())) << "a directory is no file";
}

TEST(WideFileCalls, IsFileExistSeesFilesWithWideNames) {
  TempDir root;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup.
  std::ofstream(root.path() / L"\u65e5\u672c.log") << "x";
  EXPECT_TRUE(CFileOperation::IsFileExist((root.HostDir() + L"\u65e5\u672c.log").c_str()));
  EXPECT_FALSE(CFileOperation::IsFileExist((root.HostDir() + L"missing.log").c_str()));
}

TEST(WideFileCalls, CurrentWorkingDirEndsWithABackslash) {
  TempDir root;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  const WideString dir = CFileOperation::GetCurrWorkingDir();
  // Restored before the check, so that a failure cannot leave later tests in the temporary folder;
  // Windows also refuses to delete a directory that is a process's current one.
  std::filesystem::current_path(previous);
  EXPECT_EQ(dir, root.path().string<WideChar>() + L"\\");
}

}  // namespace
