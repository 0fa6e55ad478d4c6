// The framework's Win32 backends for text and files: the ANSI code page, the system's upper
// case, and the wide file and directory calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "numora/host/utilities.h"
#include "temp_dir.h"

namespace {

struct Narrowing {
  const char* name;
  std::u16string text;
  std::string expected;
};

class AnsiCodePage : public ::testing::TestWithParam<Narrowing> {};

// The expectations are those of code page 1252, which an English or Western system uses.
TEST_P(AnsiCodePage, WstringToStringNarrowsToIt) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  EXPECT_EQ(CCodeOperation::WstringToString(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AnsiCodePage,
    ::testing::Values(Narrowing{"Empty", u"", ""}, Narrowing{"Ascii", u"store-7", "store-7"},
                      Narrowing{"LatinIsOneByte", u"k\u00e4se", "k\xe4se"},
                      Narrowing{"EuroSign", u"\u20ac5",
                                "\x80"
                                "5"},
                      Narrowing{"UnrepresentableBecomesDefault", u"\u4e2d1", "?1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Upper {
  const char* name;
  std::u16string text;
  std::u16string expected;
};

class SystemUpperCase : public ::testing::TestWithParam<Upper> {};

TEST_P(SystemUpperCase, MapsCharacterForCharacter) {
  EXPECT_EQ(CStrOperation::toUpperW(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, SystemUpperCase,
                         ::testing::Values(Upper{"Hex", u"0a1b:c2-ff", u"0A1B:C2-FF"},
                                           Upper{"Latin", u"\u00e9t\u00e9", u"\u00c9T\u00c9"},
                                           Upper{"Cyrillic", u"\u0436", u"\u0416"},
                                           Upper{"SharpSStaysOneCharacter", u"stra\u00dfe",
                                                 u"STRA\u00dfE"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WideFileCalls, MakeLocalDirCreatesEveryMissingLevelWhateverTheSeparator) {
  TempDir root;
  const std::u16string nested = root.HostDir() + u"Logs\\\u00e9t\u00e9/deep\\";
  EXPECT_TRUE(CFileOperation::MakeLocalDir(nested));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / u"Logs" / u"\u00e9t\u00e9" / u"deep"));
  EXPECT_TRUE(CFileOperation::MakeLocalDir(nested)) << "an existing directory is fine";
  EXPECT_FALSE(CFileOperation::IsFileExist(nested.c_str())) << "a directory is no file";
}

TEST(WideFileCalls, IsFileExistSeesFilesWithWideNames) {
  TempDir root;
  std::ofstream(root.path() / u"\u65e5\u672c.log") << "x";
  EXPECT_TRUE(CFileOperation::IsFileExist((root.HostDir() + u"\u65e5\u672c.log").c_str()));
  EXPECT_FALSE(CFileOperation::IsFileExist((root.HostDir() + u"missing.log").c_str()));
}

TEST(WideFileCalls, CurrentWorkingDirEndsWithABackslash) {
  TempDir root;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  const std::u16string dir = CFileOperation::GetCurrWorkingDir();
  std::filesystem::current_path(previous);
  EXPECT_EQ(dir, root.path().u16string() + u"\\");
}

}  // namespace
