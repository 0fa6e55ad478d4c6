// Many host threads at once against many workers: nothing lost, nothing duplicated, no race.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "numora_testing/start_gate.h"
#include "test_host.h"

using gndd_recorder::CallKind;
using numora_testing::StartGate;

namespace {

// Both tests release several host threads together through a StartGate and then count what
// gndd_recorder received. The order matters: reset the recorder, fill the cache, run and join the
// threads, wait for the expected calls, let the workers finish, and only then read. The first test
// gives every event its own text, so a loss or a duplicate shows up by name. The second mixes
// device changes, loads and events, and checks that each phone is reported once and that every
// event carries a phone's record.
constexpr int kThreads = 6;
constexpr int kEventsPerThread = 60;

TEST(Concurrency, EventsFromManyThreadsArriveExactlyOnceEach) {
  ResetRecorder();
  DeviceCache cache;
  cache.Add(WIDE_TEXT("A"), MakeAndroid(WIDE_TEXT("imei-a")));
  Numora& n = ReporterWithHandle(7);

  StartGate start(kThreads);
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      start.ArriveAndWait();
      for (int i = 0; i < kEventsPerThread; ++i) {
        const std::string id = std::to_string(t) + ":" + std::to_string(i);
        // Even events name phone A and must arrive with its record; odd ones give no phone, and
        // none is current, so they must arrive without.
        if (i % 2 == 0) {
          n.SendFunctionStatistic(id.c_str(), "code", WIDE_TEXT("A"));
        } else {
          // The factor 1000 keeps the numbers of different threads apart while kEventsPerThread
          // stays at or below 1000: thread 2, event 5 gives 2005.
          n.NumoraFunc(StatisticFuncID{t * 1000 + i}, id.c_str(), WIDE_TEXT(""));
        }
      }
    });
  }
  for (auto& h : hosts) h.join();

  constexpr std::size_t kTotal = kThreads * kEventsPerThread;
  // This wait ends once enough calls are in. Letting the workers finish afterwards gives a surplus
  // call time to arrive, so the size check can catch it.
  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, kTotal, kWorkerTimeout));
  WaitForWorkersOrFail();
  const auto calls = gndd_recorder::CallsOf(CallKind::kEventCount);
  ASSERT_EQ(calls.size(), kTotal);

  std::map<std::string, int> seen;  // the text that names the event, and how often it came
  for (const auto& call : calls) {
    const bool withPhone = call.eventCode == "code";
    const std::string key = withPhone ? call.eventId.value() : call.eventCode.value();
    ++seen[key];
    EXPECT_EQ(call.record.has_value(), withPhone);
    if (withPhone) {
      EXPECT_EQ(call.record->imei, "imei-a");
    }
  }
  EXPECT_EQ(seen.size(), kTotal);
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;
}

TEST(Concurrency, DeviceChangesLoadsAndEventsTogetherStayConsistent) {
  ResetRecorder();
  DeviceCache cache;
  const std::vector<WideString> phones = {WIDE_TEXT("p0"), WIDE_TEXT("p1"), WIDE_TEXT("p2"),
                                          WIDE_TEXT("p3"), WIDE_TEXT("p4")};
  for (const auto& id : phones) cache.Add(id, MakeAndroid(WIDE_TEXT("imei-") + id));
  Numora& n = ReporterWithHandle(9);
  // One phone is made current before the threads start. Otherwise an early "tick", which names no
  // phone, could arrive without a record and fail the check below.
  NotifyDeviceChangeMsg first;
  first.deviceId = phones[0];
  first.Send();

  StartGate start(3);
  std::atomic<int> events{0};
  std::thread changer([&] {
    start.ArriveAndWait();
    for (int i = 0; i < 300; ++i) {
      NotifyDeviceChangeMsg change;
      change.deviceId = phones[i % phones.size()];
      change.Send();
    }
  });
  // Both loader threads run this body, so each of the five phones is loaded 40 times, and 200
  // events are sent in all.
  auto loader = [&] {
    start.ArriveAndWait();
    for (int round = 0; round < 20; ++round) {
      for (const auto& id : phones) {
        NotifyLoadDeviceInfoFinishMsg load;
        load.deviceId = id;
        load.Send();
        n.SendFunctionStatistic("tick", nullptr, WIDE_TEXT(""));
        events.fetch_add(1);
      }
    }
  };
  std::thread loaderA(loader);
  std::thread loaderB(loader);
  changer.join();
  loaderA.join();
  loaderB.join();

  // The joins above make the count final before it is used as the number to wait for.
  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, events.load(), kWorkerTimeout));
  WaitForWorkersOrFail();

  // Every phone was reported exactly once, however the two loaders interleaved.
  std::map<std::string, int> reports;
  for (const auto& call : gndd_recorder::CallsOf(CallKind::kSendDevInfo))
    ++reports[*call.record->imei];
  EXPECT_EQ(reports.size(), phones.size());
  for (const auto& [imei, count] : reports) EXPECT_EQ(count, 1) << imei;

  // Every event saw a whole phone ID: its record is one of the known phones.
  for (const auto& call : gndd_recorder::CallsOf(CallKind::kEventCount)) {
    // Which phone was current at each event depends on timing, so only the prefix shared by all
    // five is compared.
    ASSERT_TRUE(call.record.has_value());
    EXPECT_EQ(call.record->imei->rfind("imei-p", 0), 0u) << *call.record->imei;
  }
  EXPECT_EQ(NumoraTestAccess::Reported(n).size(), phones.size());
}

}  // namespace
