// Scenarios: what a valid one means, and that an invalid one is refused with the place
// (line and column) and what was expected there.
#include "scenario/scenario_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "numora_testing/temp_dir.h"
#include "scenario/json_positions.h"

namespace fs = std::filesystem;
using namespace numora_sim;

using numora_testing::TempDir;

namespace {

// A refused text is recorded as a non-fatal failure and an empty Scenario comes back, so the
// calling test goes on and its later checks run against defaults.
Scenario LoadOrFail(const std::string& text) {
  auto loaded = LoadScenarioText(text, "test.json");
  if (auto* error = std::get_if<ScenarioError>(&loaded)) {
    ADD_FAILURE() << error->ToString();
    return {};
  }
  return std::get<Scenario>(loaded);
}

// Kept on one line because the refusal table counts columns through it; changing its length moves
// each expected column of the texts built by WithSteps.
const char kPhones[] = R"("phones": [{"id": "A1", "os_type": 0, "platform": 256}])";

// The text before the steps is 68 characters long, so the first step opens at column 69. In the
// UnknownDevice case the value "B2" is the 35th character of its step, which gives column 68 + 35
// = 103.
std::string WithSteps(const std::string& steps) {
  return std::string("{") + kPhones + R"(, "steps": [)" + steps + "]}";
}

TEST(Scenario, TextsKeepAbsentEmptyAndRawBytesApart) {
  const Scenario s = LoadOrFail(
      WithSteps(R"({"do": "event_proc", "event": "", "data": null, "code": {"hex": "ff01"}},)"
                R"({"do": "event_proc", "event": "x", "code": {"hex": "c3a9"}})"));
  // Fatal on purpose: the lines below index into steps, which is empty when the load failed.
  ASSERT_EQ(s.steps.size(), 2u);
  const auto& first = std::get<EventProcStep>(s.steps[0].action);
  EXPECT_EQ(first.eventId, "");
  EXPECT_EQ(first.data, std::nullopt);
  // The byte ff occurs in no valid UTF-8, so an ordinary JSON string could not carry this text;
  // the hex form hands the bytes over unchanged.
  EXPECT_EQ(first.eventCode, "\xff\x01");
  EXPECT_EQ(first.extra, std::nullopt);  // omitted means absent
  const auto& second = std::get<EventProcStep>(s.steps[1].action);
  EXPECT_EQ(second.eventCode, "\xc3\xa9");
}

TEST(Scenario, ZeroByteInHexIsRefusedSinceTextsEndThere) {
  const auto loaded =
      LoadScenarioText(WithSteps(R"({"do": "event_proc", "code": {"hex": "ff00"}})"), "test.json");
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(loaded));
  EXPECT_NE(std::get<ScenarioError>(loaded).message.find("zero byte"), std::string::npos);
}

// The field extra is an optional inside an optional: the outer one says whether the field was
// written at all, the inner one whether it was null or a text. Folding the two together would lose
// the difference between the first and the second step.
TEST(Scenario, NumoraFuncOverloadFollowsThePresenceOfExtra) {
  const Scenario s =
      LoadOrFail(WithSteps(R"({"do": "numora_func", "func": -5, "code": "c"},)"
                           R"({"do": "numora_func", "func": 7, "extra": null},)"
                           R"({"do": "numora_func", "func": "0x10", "extra": "e"})"));
  const auto& three = std::get<NumoraFuncStep>(s.steps[0].action);
  EXPECT_EQ(three.funcId, -5);
  EXPECT_FALSE(three.extra.has_value());
  const auto& nullExtra = std::get<NumoraFuncStep>(s.steps[1].action);
  ASSERT_TRUE(nullExtra.extra.has_value());
  EXPECT_EQ(*nullExtra.extra, std::nullopt);
  const auto& hex = std::get<NumoraFuncStep>(s.steps[2].action);
  // An integer may also be given as a hex string: "0x10" is read as 16.
  EXPECT_EQ(hex.funcId, 16);
  EXPECT_EQ(hex.extra, std::optional<Text>("e"));
}

// Mixes given, null and omitted fields to show which of them fall back to a default. Numbers come
// both as decimals and as hex strings: 257 is 0x101, and "0x200" is 512.
TEST(Scenario, PhonesAndHostSettingsAreReadAsGiven) {
  const Scenario s = LoadOrFail(R"({
    "host": {"channel": " c ", "registry_channel": null, "is64": false, "data_file": null},
    "phones": [{"id": "P", "os_type": 257, "platform": "0x200", "in_cache": false,
                "details": {"14": "udid", "0": "zero"}, "flag0": 0}],
    "steps": [{"do": "pass_through", "handle": 0, "record": {"imei": "i", "device_flag": 3}},
              {"do": "pass_through"}]})");
  // The spaces around the channel survive, so the loader must not trim it.
  EXPECT_EQ(s.host.channel, " c ");
  EXPECT_FALSE(s.host.registryChannel.has_value());
  EXPECT_FALSE(s.host.is64);
  EXPECT_FALSE(s.host.dataFile.has_value());
  ASSERT_EQ(s.phones.size(), 1u);
  EXPECT_EQ(s.phones[0].osType, 0x101);
  EXPECT_EQ(s.phones[0].platform, 0x200u);
  EXPECT_FALSE(s.phones[0].inCache);
  EXPECT_EQ(s.phones[0].details.at(14), WIDE_TEXT("udid"));
  EXPECT_EQ(s.phones[0].flag0, 0);
  // flag2 was not written and gets its default of 1, while the explicit 0 for flag0 above is kept.
  EXPECT_EQ(s.phones[0].flag2, 1);
  const auto& given = std::get<PassThroughStep>(s.steps[0].action);
  // Handle 0 is a real value here, so presence has to be tested with has_value and not by
  // comparing with zero; the second step, which omits it, has none.
  EXPECT_EQ(given.handle, 0u);
  ASSERT_TRUE(given.record.has_value());
  EXPECT_EQ(given.record->imei, "i");
  EXPECT_EQ(given.record->detail2, std::nullopt);
  EXPECT_EQ(given.record->deviceFlag, 3u);
  const auto& session = std::get<PassThroughStep>(s.steps[1].action);
  EXPECT_FALSE(session.handle.has_value());
  EXPECT_FALSE(session.record.has_value());
}

// Line and column both count from 1, and says is only a part of the expected message. The text is
// a std::string because some cases hold raw NUL bytes, at which a plain C string would end.
struct Refusal {
  const char* name;
  std::string text;
  std::size_t line, column;
  const char* says;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// parameter would be shown as a dump of the struct's bytes.
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

// The place depends on the kind of error: a wrong value is reported at the value, an unknown or
// repeated field at its key, and a missing field at the opening brace of the object that lacks it.
// Columns count the characters as written, so an escaped quote takes two. Depth counts enclosing
// objects too: in NestedTooDeepInsideAValue the object is level 1 and the brackets start at column
// 10, so the 64th bracket is level 65, at column 10 + 63 = 73. Texts with a raw NUL are given an
// explicit length, which must change with the text.
const Refusal kRefusals[] = {
    {"MissingComma", "{\"steps\": [\n  {\"do\": \"start\"}\n  {\"do\": \"stop\"}]}", 3, 3,
     "not valid JSON"},
    {"TrailingComma", "{\"steps\": [{\"do\": \"start\"},]}", 1, 28, "not valid JSON"},
    {"NotAnObject", "[1, 2]", 1, 1, "the scenario must be an object"},
    {"DuplicateField", "{\"steps\": [],\n \"steps\": []}", 2, 2, "duplicate field \"steps\""},
    {"UnknownTopField", "{\"steps\": [{\"do\": \"start\"}], \"phone\": []}", 1, 30,
     "unknown field \"phone\" in the scenario; expected one of: name, description, host"},
    {"NoSteps", "{\"name\": \"x\"}", 1, 1, "needs the field \"steps\""},
    {"EmptySteps", "{\"steps\": []}", 1, 11, "a non-empty array of steps"},
    {"UnknownStep", "{\"steps\": [{\"do\": \"strat\"}]}", 1, 19,
     "unknown step \"strat\" in step 1; expected one of:"},
    {"StepWithoutDo", "{\"steps\": [{\"what\": \"start\"}]}", 1, 12, "with \"do\" naming the step"},
    {"UnknownStepField",
     "{\"steps\": [\n {\"do\": \"start\"},\n {\"do\": \"login\", \"sate\": 1}]}", 3, 18,
     "unknown field \"sate\" in step 2 (login); expected one of: do, note, state, first, second"},
    {"WrongType", "{\"steps\": [{\"do\": \"login\", \"state\": \"one\"}]}", 1, 37,
     "\"state\" in step 1 (login) must be an integer from -2147483648 to 2147483647"},
    {"OutOfRange", "{\"steps\": [{\"do\": \"numora_func\", \"func\": 2147483648}]}", 1, 42,
     "\"func\" in step 1 (numora_func) must be an integer"},
    {"Fraction", "{\"steps\": [{\"do\": \"force_post\", \"value\": 1.5}]}", 1, 42,
     "found a fractional number"},
    {"MissingRequired", "{\"steps\": [{\"do\": \"load_finished\"}]}", 1, 12,
     "step 1 (load_finished) needs the field \"device\""},
    {"UnknownDevice", WithSteps(R"({"do": "device_change", "device": "B2"})"), 1, 103,
     "names no phone: \"B2\"; expected \"\" (the current phone) or one of: A1"},
    {"BadHex", WithSteps(R"({"do": "event_proc", "data": {"hex": "abc"}})"), 1, 98,
     "not pairs of hex digits"},
    {"PositionAfterEscapedQuote",
     "{\"steps\": [{\"do\": \"event_proc\", \"event\": \"a\\\"b\", \"code\": 5}]}", 1, 58,
     "\"code\" in step 1 (event_proc) must be a string, null or {\"hex\": \"...\"}"},
    {"RepeatedPhone",
     "{\"phones\": [{\"id\": \"A\", \"os_type\": 0, \"platform\": 0},\n"
     "            {\"id\": \"A\", \"os_type\": 0, \"platform\": 0}], \"steps\": [{\"do\": "
     "\"start\"}]}",
     2, 20, "phone 2 repeats the id"},
    {"DetailOutOfRange",
     "{\"phones\": [{\"id\": \"A\", \"os_type\": 0, \"platform\": 0, \"details\": {\"33\": "
     "\"x\"}}],"
     " \"steps\": [{\"do\": \"start\"}]}",
     1, 66, "unknown field \"33\" in the details of phone 1"},
    {"UnknownHostField", "{\"host\": {\"chanel\": \"x\"}, \"steps\": [{\"do\": \"start\"}]}", 1, 11,
     "unknown field \"chanel\" in \"host\""},
    {"ControlCharactersInAKeyAreEscaped", "{\"steps\": [{\"do\": \"start\"}], \"\\u001b[2J\": 1}",
     1, 30, "unknown field \"\\x1b[2J\" in the scenario"},
    {"NulInALibraryText", WithSteps(R"({"do": "function_statistic", "event": "a\u0000b"})"), 1, 107,
     "\"event\" in step 1 (function_statistic) holds a NUL character"},
    {"NulInAPhoneId",
     "{\"phones\": [{\"id\": \"A\\u0000\", \"os_type\": 0, \"platform\": 0}], \"steps\": [{\"do\": "
     "\"start\"}]}",
     1, 20, "\"id\" in phone 1 holds a NUL character"},
    {"NulInANote", "{\"steps\": [{\"do\": \"start\", \"note\": \"\\u0000\"}]}", 1, 36,
     "\"note\" in step 1 (start) holds a NUL character"},
    {"RawNulByte", std::string("{\"steps\": [{\"do\": \"st\0art\"}]}", 28), 1, 22,
     "not valid JSON"},
    // The parser would take a NUL for the end of the text and run what came before it.
    {"RawNulByteAfterTheDocument", std::string("{\"steps\":[{\"do\":\"start\"}]}\0garbage", 34), 1,
     27, "a NUL byte"},
    {"RawNulByteBetweenValues", std::string("{\"steps\":\n [{\"do\":\"start\"}]\0}", 29), 2, 18,
     "a NUL byte"},
    {"NestedTooDeep", std::string(400 * 1024, '['), 1, kMaxJsonDepth + 1,
     "nested deeper than 64 levels"},
    {"NestedTooDeepInsideAValue",
     "{\"steps\": [{\"do\": \"start\"}],\n \"name\": " + std::string(70, '['), 2, 73,
     "nested deeper than 64 levels"},
    {"LongerThanTheLimit", std::string(kMaxScenarioBytes + 100, '\n'), kMaxScenarioBytes + 1, 1,
     "the scenario is longer than 1048576 bytes"},
};

class ScenarioRefused : public ::testing::TestWithParam<Refusal> {};

// The variant is checked fatally first, since std::get would throw on a scenario that was
// accepted. The position checks print the whole error, so a mismatch shows the place that was
// actually reported.
TEST_P(ScenarioRefused, NamesThePlaceAndWhatWasExpected) {
  const Refusal& r = GetParam();
  const auto loaded = LoadScenarioText(r.text, "bad.json");
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(loaded)) << "accepted";
  const ScenarioError& error = std::get<ScenarioError>(loaded);
  EXPECT_EQ(error.source, "bad.json");
  EXPECT_EQ(error.at.line, r.line) << error.ToString();
  EXPECT_EQ(error.at.column, r.column) << error.ToString();
  EXPECT_NE(error.message.find(r.says), std::string::npos) << error.ToString();
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Sim, ScenarioRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads just the top level of the directory and skips files with other extensions.
TEST(Scenario, EveryShippedExampleIsValid) {
  std::size_t examples = 0;
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    ++examples;
    const auto loaded = LoadScenarioFile(entry.path());
    const auto* error = std::get_if<ScenarioError>(&loaded);
    EXPECT_EQ(error, nullptr) << (error ? error->ToString() : "");
  }
  // Without a lower bound the test would pass on a directory that holds no examples.
  EXPECT_GE(examples, 3u);
}

TEST(Scenario, NulInTheDataFileIsKeptSinceItIsAFilesContent) {
  const Scenario s = LoadOrFail(
      R"({"host": {"data_file": "a\u0000b"}, "steps": [{"do": "start", "note": "why"}]})");
  // The length of 3 is needed, as the constructor would otherwise stop at the NUL and compare with
  // "a". Only the escaped form gets this far: a raw NUL byte in the scenario's own text is refused
  // wherever it stands.
  EXPECT_EQ(s.host.dataFile, std::string("a\0b", 3));
  EXPECT_EQ(s.steps[0].note, "why");
}

}  // namespace
