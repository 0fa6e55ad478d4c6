// Every way a function event enters, and what reaches the library from each.
#include <gtest/gtest.h>

#include <functional>

#include "test_host.h"

using gndd_recorder::CallKind;
using gndd_recorder::Text;

namespace {

// Runs events into a reporter by different routes and checks what the recording library received
// for each. An EntryCase pairs a callable with the four texts expected from it; the parameterized
// test enters through the callable on a reporter with handle 0x51, waits for the recorded call and
// for the workers, then compares. Two separate login tests cover what the table leaves out: a
// handle of zero, and arrival through the hub while a phone is known. Recorded calls are shared by
// the whole process, so each test resets the recorder before it acts.
struct EntryCase {
  const char* name;
  std::function<void(Numora&)> enter;
  // kNull and "" are different expectations here: FunctionStatisticAbsent passes null and must
  // yield kNull, FunctionStatisticEmpty passes "" and must yield "". Table rows fill these in
  // declaration order, so data comes second, before eventCode.
  Text eventId, data, eventCode, extra;

  // GoogleTest finds this friend by argument-dependent lookup and prints the case name on a
  // failure, not the raw bytes of a struct that holds a std::function.
  friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

// Hands the message to the given reporter directly, without the hub. True is expected even when
// the reporter is closed. The state becomes the event id in decimal, the first text the event code
// and the second the extra, so Login(n, -1, "first", "second") arrives as "-1", null, "first",
// "second".
void Login(Numora& n, std::int32_t state, std::string first, std::string second) {
  StateLogInMsg message;
  message.state = state;
  message.firstText = std::move(first);
  message.secondText = std::move(second);
  EXPECT_TRUE(NumoraTestAccess::Deliver(n, message));
}

const auto kNull = std::nullopt;

class EntryPoints : public ::testing::TestWithParam<EntryCase> {
 protected:
  void SetUp() override { ResetRecorder(); }
};

TEST_P(EntryPoints, HandOverTheirArgumentsWithNullAndEmptyKeptApart) {
  const EntryCase& c = GetParam();
  Numora& n = ReporterWithHandle(0x51);
  c.enter(n);
  // The call is recorded on a worker thread, so reading the recorder right after enter could find
  // nothing. Waiting for the remaining workers as well gives a surplus call time to land, which
  // the size check below would then catch.
  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, 1, kWorkerTimeout));
  WaitForWorkersOrFail();

  const auto calls = gndd_recorder::CallsOf(CallKind::kEventCount);
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  EXPECT_EQ(call.handle, 0x51u);
  EXPECT_EQ(call.eventId, c.eventId);
  EXPECT_EQ(call.data, c.data);
  EXPECT_EQ(call.eventCode, c.eventCode);
  EXPECT_EQ(call.extra, c.extra);
  EXPECT_FALSE(call.record.has_value()) << "no phone is known";
  EXPECT_TRUE(IsNumberedName(call.threadName, "NumoraFucEventThread-")) << call.threadName;
}

INSTANTIATE_TEST_SUITE_P(
    AllEntries, EntryPoints,
    ::testing::Values(
        EntryCase{"FunctionStatistic",
                  [](Numora& n) { n.SendFunctionStatistic("open", "c1", WIDE_TEXT("")); }, "open",
                  kNull, "c1", kNull},
        EntryCase{"FunctionStatisticAbsent",
                  [](Numora& n) { n.SendFunctionStatistic(nullptr, nullptr, WIDE_TEXT("")); },
                  kNull, kNull, kNull, kNull},
        EntryCase{"FunctionStatisticEmpty",
                  [](Numora& n) { n.SendFunctionStatistic("", "", WIDE_TEXT("")); }, "", kNull, "",
                  kNull},
        EntryCase{"FuncId",
                  [](Numora& n) { n.NumoraFunc(StatisticFuncID{42}, "c", WIDE_TEXT("")); }, "42",
                  kNull, "c", kNull},
        EntryCase{"FuncIdNegativeAbsentCode",
                  [](Numora& n) { n.NumoraFunc(StatisticFuncID{-7}, nullptr, WIDE_TEXT("")); },
                  "-7", kNull, kNull, kNull},
        EntryCase{"FuncIdEmptyCode",
                  [](Numora& n) { n.NumoraFunc(StatisticFuncID{0}, "", WIDE_TEXT("")); }, "0",
                  kNull, "", kNull},
        EntryCase{"FuncIdWithExtra",
                  [](Numora& n) { n.NumoraFunc(StatisticFuncID{5}, "c", "x", WIDE_TEXT("")); }, "5",
                  kNull, "c", "x"},
        EntryCase{
            "FuncIdWithAbsentExtra",
            [](Numora& n) { n.NumoraFunc(StatisticFuncID{5}, nullptr, nullptr, WIDE_TEXT("")); },
            "5", kNull, kNull, kNull},
        EntryCase{"FuncIdWithEmptyExtra",
                  [](Numora& n) { n.NumoraFunc(StatisticFuncID{5}, "", "", WIDE_TEXT("")); }, "5",
                  kNull, "", ""},
        EntryCase{"DataOnly", [](Numora& n) { NumoraTestAccess::SendEvent(n, "payload"); }, kNull,
                  "payload", kNull, kNull},
        EntryCase{"DataOnlyAbsent", [](Numora& n) { NumoraTestAccess::SendEvent(n, nullptr); },
                  kNull, kNull, kNull, kNull},
        EntryCase{"DataOnlyEmpty", [](Numora& n) { NumoraTestAccess::SendEvent(n, ""); }, kNull, "",
                  kNull, kNull},
        EntryCase{"LoginMinusOne", [](Numora& n) { Login(n, -1, "first", "second"); }, "-1", kNull,
                  "first", "second"},
        EntryCase{"LoginZeroEmptyTexts", [](Numora& n) { Login(n, 0, "", ""); }, "0", kNull, "",
                  ""},
        EntryCase{"LoginMostNegative", [](Numora& n) { Login(n, INT32_MIN, "a", "b"); },
                  "-2147483648", kNull, "a", "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginHandler, WhileClosedReturnsTrueAndStartsNoWorker) {
  ResetRecorder();
  Numora& n = ReporterWithHandle(0);
  // GetGUID itself uses up a number. If it gives 10 here and the login draws none, the next call
  // gives 11; a worker numbered in between would make it 12.
  const int before = Singleton::GetThreadManager()->GetGUID();
  Login(n, 1, "a", "b");
  EXPECT_EQ(Singleton::GetThreadManager()->GetGUID(), before + 1) << "no number drawn";
  WaitForWorkersOrFail();
  EXPECT_EQ(gndd_recorder::CountOf(CallKind::kEventCount), 0u);
}

TEST(LoginHandler, ArrivesThroughTheHubAndUsesTheCurrentPhone) {
  ResetRecorder();
  DeviceCache cache;
  cache.Add(WIDE_TEXT("android"), MakeAndroid(WIDE_TEXT("359")));
  // Called for its effect only: the non-zero handle keeps the login from being dropped, and both
  // messages find the reporter through the hub.
  ReporterWithHandle(1);
  NotifyDeviceChangeMsg change;
  change.deviceId = WIDE_TEXT("android");
  change.Send();  // through the hub, like the login below

  StateLogInMsg login;
  login.state = 2;
  login.firstText = "user";
  EXPECT_TRUE(login.Send());
  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, 1, kWorkerTimeout));
  WaitForWorkersOrFail();
  const auto calls = gndd_recorder::CallsOf(CallKind::kEventCount);
  ASSERT_EQ(calls.size(), 1u) << "one notification, one event";
  const auto& call = calls[0];
  EXPECT_EQ(call.eventId, "2");
  // secondText was left unset. The message holds plain strings, which cannot be absent, so it
  // arrives empty and not null.
  EXPECT_EQ(call.extra, "");
  ASSERT_TRUE(call.record.has_value());
  EXPECT_EQ(call.record->imei, "359");
}

}  // namespace
