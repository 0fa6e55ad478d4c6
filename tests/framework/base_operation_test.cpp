// printf-style formatting without a length limit, owned buffers, and the language tag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "host/utilities.h"

namespace {

using namespace std::string_literals;

TEST(FormatTest, FollowsPrintfRules) {
  EXPECT_EQ(BaseOperation::Format("functionlog:EventID=%s;Data=%s;EventCode=%s", "1001", "(null)",
                                  "7"),
            "functionlog:EventID=1001;Data=(null);EventCode=7");
  EXPECT_EQ(BaseOperation::Format("%i|%d|%u", -5, 0, 4000000000u), "-5|0|4000000000");
  EXPECT_EQ(BaseOperation::Format("%05.1f|%x|%X|%o", 3.14159, 255, 255, 8), "003.1|ff|FF|10");
  EXPECT_EQ(BaseOperation::Format("[%-4s][%4s][%.2s]", "ab", "ab", "abcdef"),
            "[ab  ][  ab][ab]");
  EXPECT_EQ(BaseOperation::Format("%c%c %lld %%", 'o', 'k', -9000000000LL), "ok -9000000000 %");
  EXPECT_EQ(BaseOperation::Format("%s", ""), "");
  EXPECT_EQ(BaseOperation::Format("no arguments"), "no arguments");
}

TEST(FormatTest, ResultHasNoLengthLimit) {
  const std::string big(100000, 'x');
  EXPECT_EQ(BaseOperation::Format("<%s>", big.c_str()), "<" + big + ">");

  const std::string padded = BaseOperation::Format("%0*d", 70000, 1);
  EXPECT_EQ(padded, std::string(69999, '0') + "1");
}

struct BufferCase {
  std::string name;
  std::string text;
};

class AllocateBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(AllocateBufferTest, MakesAnIndependentNulTerminatedCopy) {
  std::string source = GetParam().text;
  const std::unique_ptr<char[]> buffer(BaseOperation::AllocateBuffer(source));

  ASSERT_NE(buffer, nullptr);
  EXPECT_NE(static_cast<const void*>(buffer.get()), static_cast<const void*>(source.data()));
  EXPECT_EQ(std::string(buffer.get(), source.size()), source);
  EXPECT_EQ(buffer[source.size()], '\0');

  const std::string before = source;
  source.assign(source.size(), '#');
  EXPECT_EQ(std::string(buffer.get(), before.size()), before) << "the copy is its own";
}

INSTANTIATE_TEST_SUITE_P(Texts, AllocateBufferTest,
                         ::testing::Values(BufferCase{"Empty", ""},
                                           BufferCase{"Imei", "861234567890123"},
                                           BufferCase{"Utf8", "Kan\xC3\xA4l \xE4\xB8\xAD"},
                                           BufferCase{"EmbeddedNul", "a\0b\0"s},
                                           BufferCase{"Long", std::string(5000, 'q')}),
                         [](const auto& info) { return info.param.name; });

// Sets the three locale variables for one test and puts the old values back afterwards.
class ScopedLocaleEnvironment {
 public:
  ScopedLocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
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
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  static void Set(int i, const std::optional<std::string>& value) {
    if (value) {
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
  std::u16string expected;
};

class SysLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SysLanguageTest, DerivesTheTagFromTheFirstSetLocaleVariable) {
  ScopedLocaleEnvironment environment;
  environment.SetAll(GetParam().lcAll, GetParam().lcMessages, GetParam().lang);

  EXPECT_EQ(BaseOperation::GetSysLanguage(), GetParam().expected);
}

const std::nullopt_t kUnset = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Environments, SysLanguageTest,
    ::testing::Values(
        LanguageCase{"LcAllWins", "de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", u"de-DE"},
        LanguageCase{"LcMessagesBeforeLang", kUnset, "fr_FR.UTF-8", "en_GB.UTF-8", u"fr-FR"},
        LanguageCase{"LangAlone", kUnset, kUnset, "zh_CN.GB2312", u"zh-CN"},
        LanguageCase{"EmptyCountsAsUnset", "", "", "pt_BR.UTF-8", u"pt-BR"},
        LanguageCase{"ModifierDropped", kUnset, kUnset, "de_DE@euro", u"de-DE"},
        LanguageCase{"CodesetAndModifierDropped", "sr_RS.UTF-8@latin", kUnset, kUnset, u"sr-RS"},
        LanguageCase{"LanguageOnly", kUnset, kUnset, "ja", u"ja"},
        LanguageCase{"CLocale", "C", kUnset, "de_DE.UTF-8", u"en-US"},
        LanguageCase{"CUtf8Locale", kUnset, kUnset, "C.UTF-8", u"en-US"},
        LanguageCase{"PosixLocale", kUnset, "POSIX", kUnset, u"en-US"},
        LanguageCase{"NothingSet", kUnset, kUnset, kUnset, u"en-US"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
