// Dispatch of function events to their workers and delivery to the library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "numora_testing/held_thread_starts.h"
#include "numora_testing/temp_dir.h"
#include "test_host.h"
#include "win32_layer/debug_output.h"

using gndd_recorder::CallKind;

namespace {

// Follows a function event from the call that reports it to the library's event count. The sending
// call checks the handle, copies the texts and starts a numbered worker; the worker settles which
// phone is meant, queries cache_ for it and passes a borrowed record, or null without a phone, to
// the library. The direct proc does the worker's part on the caller's thread. Tests share the
// singleton, so they open it with a handle, and go through Events, or wait themselves, before they
// judge what a worker did.
class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecorder();
    cache_.Add(WIDE_TEXT("A"), MakeAndroid(WIDE_TEXT("imei-a")));
    cache_.Add(WIDE_TEXT("B"), MakeIphone(WIDE_TEXT("udid-b")));
  }

  static Numora& Open(StatisticHandle handle = 0x33) { return ReporterWithHandle(handle); }
  static void SetCurrent(const WideString& id) { DeliverDeviceChange(id); }

  // Waits for the expected calls first and then for the workers to end, so that a surplus call is
  // recorded too and the result can be longer than expected. A timeout is noted as a failure
  // without leaving the function, and a caller's at(0) then throws on an empty list.
  static std::vector<gndd_recorder::Call> Events(std::size_t expected) {
    EXPECT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, expected, kWorkerTimeout));
    WaitForWorkersOrFail();
    return gndd_recorder::CallsOf(CallKind::kEventCount);
  }

  DeviceCache cache_;
};

// GetGUID hands out the next number, so reading it is itself a draw. A difference of 1 leaves no
// room for a draw by the three calls in between, which means they stopped before creating a
// worker.
TEST_F(Delivery, WhileClosedNothingHappensAtAll) {
  Numora& n = Open(0);
  const int before = Singleton::GetThreadManager()->GetGUID();
  NumoraTestAccess::SendStatisticFuncEvent(n, "e", "d", "c", "x", WIDE_TEXT("A"));
  n.SendFunctionStatistic("e", "c", WIDE_TEXT(""));
  n.NumoraFunc(StatisticFuncID{1}, "c", WIDE_TEXT(""));
  EXPECT_EQ(Singleton::GetThreadManager()->GetGUID(), before + 1) << "no number drawn";
  WaitForWorkersOrFail();
  EXPECT_TRUE(gndd_recorder::Calls().empty());
  EXPECT_TRUE(cache_.Queries().empty());
}

// The library takes the record and two zeros in between the caller's four texts: handle, id, data,
// record, 0, code, 0, extra, count. Distinct texts reveal a swapped pair.
TEST_F(Delivery, EventCountGetsItsNineArgumentsInOrder) {
  Numora& n = Open(0x33);
  NumoraTestAccess::SendStatisticFuncEvent(n, "id", "data", "code", "extra", WIDE_TEXT("A"));
  const auto call = Events(1).at(0);
  EXPECT_EQ(call.handle, 0x33u);
  EXPECT_EQ(call.eventId, "id");
  EXPECT_EQ(call.data, "data");
  ASSERT_TRUE(call.record.has_value());
  EXPECT_EQ(call.eventReserved1, 0);
  EXPECT_EQ(call.eventCode, "code");
  EXPECT_EQ(call.eventReserved2, 0);
  EXPECT_EQ(call.extra, "extra");
  EXPECT_EQ(call.eventCount, 1);

  const auto& r = *call.record;
  EXPECT_EQ(r.imei, "imei-a");
  EXPECT_EQ(r.detail2, "Pixel 8");
  EXPECT_EQ(r.detail5, r.detail5Again);
  EXPECT_FALSE(r.spareText.has_value()) << "null in function events";
  EXPECT_EQ(r.reserved1, 0u);
  EXPECT_EQ(r.reserved2, 0u);
}

// The numbers are drawn on the calling thread before the call returns: the two events take before
// + 1 and before + 2, and the final reading takes before + 3. The names are collected in a set
// because the workers may finish in either order.
TEST_F(Delivery, TwoEventsGetTwoWorkersNumberedByTheirOwnDraw) {
  Numora& n = Open();
  const int before = Singleton::GetThreadManager()->GetGUID();
  n.SendFunctionStatistic("first", nullptr, WIDE_TEXT(""));
  n.SendFunctionStatistic("second", nullptr, WIDE_TEXT(""));
  const int after = Singleton::GetThreadManager()->GetGUID();
  EXPECT_EQ(after, before + 3);

  std::set<std::string> names;
  for (const auto& call : Events(2)) names.insert(call.threadName);
  EXPECT_EQ(names, (std::set<std::string>{"NumoraFucEventThread-" + std::to_string(before + 1),
                                          "NumoraFucEventThread-" + std::to_string(before + 2)}));
}

struct PhoneCase {
  const char* name;
  WideString current;
  WideString given;
  std::optional<WideString> queried;  // nullopt: no query at all
  std::optional<std::string> imei;    // nullopt: null record

  friend void PrintTo(const PhoneCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds the parameter without a second Test base, which Delivery already brings
// along; TestWithParam would add one.
class PhoneChoice : public Delivery, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(PhoneChoice, PicksTheGivenPhoneElseTheCurrentOne) {
  const PhoneCase& c = GetParam();
  Numora& n = Open();
  SetCurrent(c.current);
  n.SendFunctionStatistic("e", "c", c.given);
  const auto call = Events(1).at(0);

  const auto queries = cache_.Queries();
  if (c.queried) {
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].deviceId, *c.queried);
    EXPECT_EQ(queries[0].requestTag, 0);
  } else {
    EXPECT_TRUE(queries.empty());
  }
  // Presence is compared first, so a record on one side alone fails here and the text comparison
  // below can be skipped safely.
  EXPECT_EQ(call.record.has_value(), c.imei.has_value());
  if (call.record && c.imei) {
    EXPECT_EQ(call.record->imei, *c.imei);
  }
}

// The last two rows mark the difference between no phone and an unknown one: without a phone there
// is no query and the record is null, whereas Z is queried in vain and sent as a record with an
// empty imei.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneChoice,
    ::testing::Values(
        PhoneCase{"GivenPhone", WIDE_TEXT(""), WIDE_TEXT("A"), WIDE_TEXT("A"), "imei-a"},
        PhoneCase{"CurrentPhone", WIDE_TEXT("A"), WIDE_TEXT(""), WIDE_TEXT("A"), "imei-a"},
        PhoneCase{"GivenWinsOverCurrent", WIDE_TEXT("A"), WIDE_TEXT("B"), WIDE_TEXT("B"), "udid-b"},
        PhoneCase{"NoPhone", WIDE_TEXT(""), WIDE_TEXT(""), std::nullopt, std::nullopt},
        PhoneCase{"UnknownPhoneStillSent", WIDE_TEXT(""), WIDE_TEXT("Z"), WIDE_TEXT("Z"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An event with an empty phone id does not remember the phone that was current at the call. It was
// A then, but B by the time the worker looks, so B is reported.
TEST_F(Delivery, CurrentPhoneIsReadWhenTheWorkerRuns) {
  Numora& n = Open();
  {
    // Keeps the new worker from running until the end of this scope, which makes the second
    // SetCurrent come first for certain.
    HeldThreadStarts held;
    SetCurrent(WIDE_TEXT("A"));
    n.SendFunctionStatistic("e", nullptr, WIDE_TEXT(""));
    SetCurrent(WIDE_TEXT("B"));
  }
  EXPECT_EQ(Events(1).at(0).record->imei, "udid-b");
}

// The worker must own copies of the four texts and of the phone id, since it may start long after
// the caller's buffers are gone.
TEST_F(Delivery, CallerMayReleaseItsTextsAsSoonAsTheCallReturns) {
  Numora& n = Open();
  HeldThreadStarts held;
  {
    auto id = std::make_unique<char[]>(16);
    auto data = std::make_unique<char[]>(16);
    auto code = std::make_unique<char[]>(16);
    auto extra = std::make_unique<char[]>(16);
    std::strcpy(id.get(), "id-1");
    std::strcpy(data.get(), "data-1");
    std::strcpy(code.get(), "code-1");
    std::strcpy(extra.get(), "extra-1");
    WideString device = WIDE_TEXT("A");
    NumoraTestAccess::SendStatisticFuncEvent(n, id.get(), data.get(), code.get(), extra.get(),
                                             device);
    // Freed memory may still hold the old text, so the buffers are overwritten first; a pointer
    // kept by mistake would then not read as the right value.
    for (auto* text : {id.get(), data.get(), code.get(), extra.get()}) std::strcpy(text, "gone");
    // Moved in: g++ 12 at -O3 takes the in-place copy for an overlapping one (-Wrestrict).
    device = WideString(WIDE_TEXT("B"));
  }  // released before the worker runs
  held.RunAll();

  const auto call = Events(1).at(0);
  EXPECT_EQ(call.eventId, "id-1");
  EXPECT_EQ(call.data, "data-1");
  EXPECT_EQ(call.eventCode, "code-1");
  EXPECT_EQ(call.extra, "extra-1");
  EXPECT_EQ(call.record->imei, "imei-a");
}

// Null and empty texts mean different things to the library and must not be merged when they are
// copied for the worker. The two events use opposite patterns, so each of the four texts is sent
// once as null and once as empty.
TEST_F(Delivery, AbsentAndEmptyStayDistinctThroughTheWorker) {
  Numora& n = Open();
  NumoraTestAccess::SendStatisticFuncEvent(n, nullptr, "", nullptr, "", WIDE_TEXT(""));
  NumoraTestAccess::SendStatisticFuncEvent(n, "", nullptr, "", nullptr, WIDE_TEXT(""));
  auto calls = Events(2);
  // The workers may deliver in either order. Since false sorts before true, the event with the
  // null id comes first.
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
    return a.eventId.has_value() < b.eventId.has_value();
  });
  EXPECT_EQ(calls[0].eventId, std::nullopt);
  EXPECT_EQ(calls[0].data, "");
  EXPECT_EQ(calls[0].eventCode, std::nullopt);
  EXPECT_EQ(calls[0].extra, "");
  EXPECT_EQ(calls[1].eventId, "");
  EXPECT_EQ(calls[1].data, std::nullopt);
  EXPECT_EQ(calls[1].eventCode, "");
  EXPECT_EQ(calls[1].extra, std::nullopt);
}

// The handle check belongs to the sending calls, not to this proc. The calls are read without
// waiting, which holds because delivery is finished on return.
TEST_F(Delivery, DirectProcDeliversOnTheCallersThreadBeforeReturning) {
  Numora& n = Open(0);  // it tests nothing: handle 0 passes through
  n.SendStatisticFuncEventProc("id", nullptr, "code", nullptr, WIDE_TEXT("B"));
  const auto calls = gndd_recorder::CallsOf(CallKind::kEventCount);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].handle, 0u);
  EXPECT_EQ(calls[0].threadName, "");
  EXPECT_EQ(calls[0].record->imei, "udid-b");
}

TEST_F(Delivery, DebugEchoIsOffWithoutTheMarker) {
  REQUIRE_FRESH_PROCESS();
  TempDir cwd;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // The marker is looked for in the current directory while the reporter is set up, so the
  // directory is switched around this call. The empty one guarantees that no marker is found.
  Numora& n = Open();
  std::filesystem::current_path(previous);

  win32_layer::DebugOutputCapture debug;
  n.SendFunctionStatistic("e", "c", WIDE_TEXT(""));
  Events(1);
  EXPECT_TRUE(debug.Texts().empty());
}

// The texts are inserted as data, so "d%s" comes out unchanged; null texts read "(null)", and the
// extra text is left out of the echo. The first event is waited for before the direct call, which
// fixes the order of the two lines.
TEST_F(Delivery, DebugEchoWritesOneExactTextPerEvent) {
  REQUIRE_FRESH_PROCESS();
  TempDir cwd;
  // An empty file will do, since its presence is what switches the echo on.
  std::ofstream(cwd.path() / "log.dll") << "";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  Numora& n = Open();
  std::filesystem::current_path(previous);
  ASSERT_TRUE(NumoraTestAccess::DebugOutput(n));

  win32_layer::DebugOutputCapture debug;
  NumoraTestAccess::SendStatisticFuncEvent(n, "open", "d%s", "c1", "hidden-extra", WIDE_TEXT("A"));
  Events(1);
  n.SendStatisticFuncEventProc(nullptr, nullptr, nullptr, "x", WIDE_TEXT(""));
  EXPECT_EQ(debug.Texts(),
            (std::vector<std::string>{"functionlog:EventID=open;Data=d%s;EventCode=c1",
                                      "functionlog:EventID=(null);Data=(null);EventCode=(null)"}));
}

}  // namespace
