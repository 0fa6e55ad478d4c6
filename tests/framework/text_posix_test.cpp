// What the POSIX backends of the text services do: UTF-8 as the narrow code page, ICU's full
// case mapping, and the language tag from the locale environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "numora/host/utilities.h"

namespace {

// Three conversions are checked with fixed inputs: wide text to narrow text, wide text to upper
// case, and the locale variables to a language tag. The first two are plain calls that leave
// nothing behind. The third depends on the process environment, so each row creates a
// ScopedLocaleEnvironment, sets all three variables through it and only then asks for the tag. Its
// destructor restores the old values before the next row runs.
TEST(CodePagePosixTest, NarrowCodePageIsUtf8) {
  const WideString text = WIDE_TEXT("Kan\u00e4l \u4e2d\U0001F600");
  EXPECT_EQ(CCodeOperation::WstringToString(text), CCodeOperation::UnicodeToUTF_8(text));
  // A lone low surrogate has no UTF-8 form, so the expected bytes are those of the replacement
  // character U+FFFD.
  EXPECT_EQ(CCodeOperation::WstringToString(WideString{WideChar{0xDC00}}), "\xEF\xBF\xBD");
}

TEST(UpperCaseIcuTest, FullCaseMappingMayLengthenTheText) {
  // The result outgrows a buffer of the input's length; it must not be cut.
  EXPECT_EQ(CStrOperation::toUpperW(WIDE_TEXT("stra\u00dfe")), WIDE_TEXT("STRASSE"));
  // One ligature character becomes three letters, so two characters grow to four.
  EXPECT_EQ(CStrOperation::toUpperW(WIDE_TEXT("\ufb03x")), WIDE_TEXT("FFIX"));
}

// Sets the three locale variables for one test and puts the old values back afterwards.
class ScopedLocaleEnvironment {
 public:
  ScopedLocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // The value is copied because a later setenv may invalidate the pointer from getenv. An
      // empty optional records "was not set", which differs from an empty string when restoring.
      saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
  ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;
  ~ScopedLocaleEnvironment() {
    for (int i = 0; i < 3; ++i) Set(i, saved_[i]);
  }

  void SetAll(const std::optional<std::string>& lcAll, const std::optional<std::string>& lcMessages,
              const std::optional<std::string>& lang) {
    Set(0, lcAll);
    Set(1, lcMessages);
    Set(2, lang);
  }

 private:
  // The index ties each name to its slot in saved_ and to the argument order of SetAll.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  static void Set(int i, const std::optional<std::string>& value) {
    if (value) {
      // The 1 replaces an existing value. An empty string still sets the variable, which the
      // EmptyCountsAsUnset row needs to differ from unsetenv.
      setenv(kNames[i], value->c_str(), 1);
    } else {
      unsetenv(kNames[i]);
    }
  }

  std::optional<std::string> saved_[3];
};

struct LanguageCase {
  std::string name;
  std::optional<std::string> lcAll;
  std::optional<std::string> lcMessages;
  std::optional<std::string> lang;
  WideString expected;
};

void PrintTo(const LanguageCase& row, std::ostream* os) { *os << row.name; }

class SysLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SysLanguageTest, DerivesTheTagFromTheFirstSetLocaleVariable) {
  ScopedLocaleEnvironment environment;
  environment.SetAll(GetParam().lcAll, GetParam().lcMessages, GetParam().lang);

  EXPECT_EQ(BaseOperation::GetSysLanguage(), GetParam().expected);
}

const std::nullopt_t kUnset = std::nullopt;

// In CodesetAndModifierDropped, "sr_RS.UTF-8@latin" loses everything from the dot on and its
// underscore becomes a hyphen. CLocale shows that "C" counts as set: LC_ALL decides, and the
// German LANG is not consulted.
INSTANTIATE_TEST_SUITE_P(
    Environments, SysLanguageTest,
    ::testing::Values(
        LanguageCase{"LcAllWins", "de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", WIDE_TEXT("de-DE")},
        LanguageCase{"LcMessagesBeforeLang", kUnset, "fr_FR.UTF-8", "en_GB.UTF-8",
                     WIDE_TEXT("fr-FR")},
        LanguageCase{"LangAlone", kUnset, kUnset, "zh_CN.GB2312", WIDE_TEXT("zh-CN")},
        LanguageCase{"EmptyCountsAsUnset", "", "", "pt_BR.UTF-8", WIDE_TEXT("pt-BR")},
        LanguageCase{"ModifierDropped", kUnset, kUnset, "de_DE@euro", WIDE_TEXT("de-DE")},
        LanguageCase{"CodesetAndModifierDropped", "sr_RS.UTF-8@latin", kUnset, kUnset,
                     WIDE_TEXT("sr-RS")},
        LanguageCase{"LanguageOnly", kUnset, kUnset, "ja", WIDE_TEXT("ja")},
        LanguageCase{"CLocale", "C", kUnset, "de_DE.UTF-8", WIDE_TEXT("en-US")},
        LanguageCase{"CUtf8Locale", kUnset, kUnset, "C.UTF-8", WIDE_TEXT("en-US")},
        LanguageCase{"PosixLocale", kUnset, "POSIX", kUnset, WIDE_TEXT("en-US")},
        LanguageCase{"NothingSet", kUnset, kUnset, kUnset, WIDE_TEXT("en-US")}),
    [](const auto& info) { return info.param.name; });

}  // namespace
