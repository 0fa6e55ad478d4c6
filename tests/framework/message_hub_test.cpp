// The hub: attach order, what Send and GetData report, attaching and detaching while a
// message is on its way, and several threads sending and querying at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_framework/hub.h"
#include "hub_doubles.h"
#include "hub_test_base.h"
#include "sync_helpers.h"

namespace {

// Exercises the one message center that Singleton returns, through Send for notifications and
// GetData for queries. The doubles attach themselves on construction and detach on destruction, so
// the order of the local declarations in a test is the attach order, and ending a scope or
// resetting a pointer is a detach. Send goes through all matching handlers and reports whether one
// took the message, while GetData stops at the first provider that did. The tests then change the
// set of handlers during a send, from the same thread and from another, and finally run sends,
// queries and attaches at once.
MessageCenter* Hub() { return Singleton::GetMessageCenter(); }

// "h0", "p3": appended, as g++ 12 at -O3 takes "h" + std::string&& for an overlapping copy
// (-Wrestrict, a false positive that fails the release build).
std::string Numbered(const char* prefix, std::size_t n) {
  std::string name = prefix;
  name.append(std::to_string(n));
  return name;
}

class MessageHubTest : public HubTestBase {
 protected:
  // Reduces the records to their handlers, in the order the framework returns them, for comparison
  // with the attach order.
  static std::vector<const IHandler*> RecordedHandlers() {
    std::vector<const IHandler*> handlers;
    for (const auto& record : host_framework::RecentHandleRecords()) {
      handlers.push_back(record.handler);
    }
    return handlers;
  }

  CallLog log_;
};

TEST_F(MessageHubTest, SendOffersEachHandlerInAttachOrderOnTheCallersThread) {
  TestHandler<ProbeMsg> a(log_, "a");
  // This handler and the provider below sit between the matching ones, to show that a mismatch is
  // skipped and the round goes on.
  TestHandler<OtherMsg> other(log_, "other");
  TestHandler<ProbeMsg> b(log_, "b");
  TestProvider<ProbeMsg> provider(log_, "provider");
  TestHandler<ProbeMsg> c(log_, "c");
  ProbeMsg message;

  EXPECT_TRUE(message.Send());

  // Begin, Handle and End of one handler are finished before the next handler's Begin; the phases
  // are not run across all handlers in turn.
  EXPECT_EQ(log_.Names(),
            (std::vector<std::string>{"a.Begin", "a.Handle", "a.End", "b.Begin", "b.Handle",
                                      "b.End", "c.Begin", "c.Handle", "c.End"}));
  for (const Call& call : log_.Calls()) {
    EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what;
    EXPECT_EQ(call.message, &message) << call.what;
  }
  EXPECT_EQ(RecordedHandlers(), (std::vector<const IHandler*>{&a, &b, &c}));
}

struct SendCase {
  std::string name;
  std::vector<bool> answers;  // one handler per answer, in attach order
  bool taken;
};

void PrintTo(const SendCase& row, std::ostream* os) { *os << row.name; }

class SendResultTest : public MessageHubTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendResultTest, SendIsTakenWhenAnyHandlerTakesItAndStillOffersEveryHandler) {
  // Held by pointer because the hub knows handlers by address and TestHandler, which contains a
  // mutex, cannot be moved when the vector grows.
  std::vector<std::unique_ptr<TestHandler<ProbeMsg>>> handlers;
  for (std::size_t i = 0; i < GetParam().answers.size(); ++i) {
    handlers.push_back(
        std::make_unique<TestHandler<ProbeMsg>>(log_, Numbered("h", i), GetParam().answers[i]));
  }
  ProbeMsg message;

  EXPECT_EQ(Hub()->Send(&message), GetParam().taken);

  std::vector<std::string> expected;
  // The expected list does not depend on the answers: FirstTakes still yields nine entries for its
  // three handlers.
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    const std::string name = Numbered("h", i);
    expected.insert(expected.end(), {name + ".Begin", name + ".Handle", name + ".End"});
  }
  EXPECT_EQ(log_.Names(), expected);
}

// NoHandler fixes the empty case as not taken; FirstTakes and LastTakes show that the position of
// the taker does not matter.
INSTANTIATE_TEST_SUITE_P(Answers, SendResultTest,
                         ::testing::Values(SendCase{"NoHandler", {}, false},
                                           SendCase{"OneRefuses", {false}, false},
                                           SendCase{"AllRefuse", {false, false, false}, false},
                                           SendCase{"LastTakes", {false, false, true}, true},
                                           SendCase{"FirstTakes", {true, false, false}, true},
                                           SendCase{"AllTake", {true, true}, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MessageHubTest, SendWithOnlyOtherKindsOfHandlersIsNotTakenAndCallsNobody) {
  TestHandler<OtherMsg> other(log_, "other");
  TestProvider<ProbeMsg> provider(log_, "provider");
  ProbeMsg message;

  EXPECT_FALSE(Hub()->Send(&message));
  // Sending null is answered with false, like a message nobody takes.
  EXPECT_FALSE(Hub()->Send(nullptr));

  EXPECT_TRUE(log_.Calls().empty());
  EXPECT_EQ(host_framework::HandleRecordCount(), 0u);
}

TEST_F(MessageHubTest, SendHandsAnAsynchronousHandlerACopyAndTheOthersTheMessage) {
  TestHandler<ProbeMsg> sync(log_, "sync");
  TestHandler<ProbeMsg> async(log_, "async", true, /*async=*/true);
  ProbeMsg message;
  message.text = WIDE_TEXT("carried into the copy");

  ASSERT_TRUE(message.Send());

  const auto calls = log_.Calls();
  ASSERT_EQ(log_.Names(), (std::vector<std::string>{"sync.Begin", "sync.Handle", "sync.End",
                                                    "async.Begin", "async.Handle", "async.End"}));
  // By the order checked above, entry 1 is sync.Handle, entry 3 async.Begin and entry 4
  // async.Handle.
  EXPECT_EQ(calls[1].message, &message);
  EXPECT_NE(calls[4].message, &message);
  // The copy can still be read here because the asynchronous handler owns it until it is destroyed
  // at the end of the test.
  EXPECT_EQ(static_cast<const ProbeMsg*>(calls[4].message)->text, message.text);
  EXPECT_EQ(calls[3].message, &message) << "Begin and End see the message itself";
}

TEST_F(MessageHubTest, HandlerAttachedDuringASendIsOfferedOnlyTheNextMessage) {
  TestHandler<ProbeMsg> first(log_, "first");
  std::unique_ptr<TestHandler<ProbeMsg>> late;
  first.onHandle = [&](const ProbeMsg*) {
    // Constructing the handler attaches it from inside Send, so the hub must accept an attach
    // while it is dispatching. The check keeps the second send from replacing the handler.
    if (!late) late = std::make_unique<TestHandler<ProbeMsg>>(log_, "late");
  };
  ProbeMsg message;

  ASSERT_TRUE(message.Send());
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(log_.Names(), (std::vector<std::string>{"first.Begin", "first.Handle", "first.End"}))
      << "attaching must not dispatch the message on its way";
  EXPECT_EQ(host_framework::AttachedHandlers(), (std::vector<const IHandler*>{&first, late.get()}));

  ASSERT_TRUE(message.Send());
  // Three entries from the first send and six from the second, which reaches both handlers.
  EXPECT_EQ(log_.Names().size(), 9u);
  EXPECT_EQ(log_.Names().back(), "late.End");
}

TEST_F(MessageHubTest, AttachCallsNothingOnTheHandler) {
  TestHandler<ProbeMsg> handler(log_, "h");
  TestProvider<QueryMsg> provider(log_, "p");

  EXPECT_TRUE(log_.Calls().empty());
  EXPECT_EQ(host_framework::HandleRecordCount(), 0u);
  EXPECT_EQ(host_framework::AttachedHandlers(),
            (std::vector<const IHandler*>{&handler, &provider}));
}

TEST_F(MessageHubTest, DetachingWhatIsNotAttachedIsHarmless) {
  TestHandler<ProbeMsg> a(log_, "a");
  TestHandler<ProbeMsg> b(log_, "b");
  ForeignHandler neverAttached;

  // This pointer was never attached, and the next one is null; neither may disturb the two
  // entries.
  Hub()->Detach(&neverAttached);
  Hub()->Detach(nullptr);
  EXPECT_EQ(host_framework::AttachedHandlers(), (std::vector<const IHandler*>{&a, &b}));

  Hub()->Detach(&a);
  // The second detach of the same handler finds nothing and must leave b in place.
  Hub()->Detach(&a);
  EXPECT_EQ(host_framework::AttachedHandlers(), (std::vector<const IHandler*>{&b}));

  // Attaching again appends at the end and does not restore the old place, so b now comes before
  // a.
  Hub()->Attach(&a);
  ProbeMsg message;
  ASSERT_TRUE(message.Send());
  EXPECT_EQ(log_.Names(), (std::vector<std::string>{"b.Begin", "b.Handle", "b.End", "a.Begin",
                                                    "a.Handle", "a.End"}));
}

TEST_F(MessageHubTest, AttachingTwiceKeepsOneEntrySoOneDetachRemovesIt) {
  TestHandler<ProbeMsg> handler(log_, "h");
  // The constructor has already attached the handler, so this is the second attach.
  Hub()->Attach(&handler);
  ProbeMsg message;

  ASSERT_TRUE(message.Send());
  EXPECT_EQ(log_.Names(), (std::vector<std::string>{"h.Begin", "h.Handle", "h.End"}));

  Hub()->Detach(&handler);
  EXPECT_TRUE(host_framework::AttachedHandlers().empty());
  EXPECT_FALSE(message.Send());
  // Still the three entries of the first send: the detached handler was not called again.
  EXPECT_EQ(log_.Names().size(), 3u);
}

TEST_F(MessageHubTest, HandlerDestroyedByAnEarlierHandlerIsNotOfferedTheMessage) {
  TestHandler<ProbeMsg> first(log_, "first");
  // On the heap, so that a call into it after its destruction is caught.
  auto second = std::make_unique<TestHandler<ProbeMsg>>(log_, "second");
  // The destructor detaches the second handler while Send is under way on this same thread. Send
  // must therefore notice the removal before its turn, even if it began with both handlers in
  // hand.
  first.onHandle = [&](const ProbeMsg*) { second.reset(); };
  ProbeMsg message;

  EXPECT_TRUE(message.Send());

  EXPECT_EQ(log_.Names(), (std::vector<std::string>{"first.Begin", "first.Handle", "first.End"}));
}

TEST_F(MessageHubTest, HandlerDestroyedOnAnotherThreadBeforeItsTurnIsNotOfferedTheMessage) {
  TestHandler<ProbeMsg> first(log_, "first");
  auto second = std::make_unique<TestHandler<ProbeMsg>>(log_, "second");
  Gate firstEntered;
  Gate secondDestroyed;
  // The two gates fix the order of the threads: the sender stays inside the first handler until
  // the second one is gone, so the destruction falls after the send began and before the second
  // handler's turn.
  first.onHandle = [&](const ProbeMsg*) {
    firstEntered.Open();
    EXPECT_TRUE(secondDestroyed.Wait());
  };

  std::thread sender([] {
    ProbeMsg message;
    EXPECT_TRUE(message.Send());
  });
  ASSERT_TRUE(firstEntered.Wait());
  // This must finish while the other thread is still inside Send, since the gate that lets that
  // thread go on opens only afterwards. A detach that waited for the first handler's running call
  // would hold up both threads.
  second.reset();
  secondDestroyed.Open();
  sender.join();

  EXPECT_EQ(log_.Names(), (std::vector<std::string>{"first.Begin", "first.Handle", "first.End"}));
}

struct GetDataCase {
  std::string name;
  std::vector<bool> answers;  // one provider per answer, in attach order
  // Counts the refusing providers too, up to and including the one that takes the query; with no
  // taker it equals the number of answers.
  std::size_t offered;        // providers called
  bool taken;
};

void PrintTo(const GetDataCase& row, std::ostream* os) { *os << row.name; }

class GetDataTest : public MessageHubTest, public ::testing::WithParamInterface<GetDataCase> {};

TEST_P(GetDataTest, GetDataStopsAtTheFirstProviderThatTakesTheQuery) {
  // A notification handler of the same type comes first: it is never asked.
  TestHandler<QueryMsg> notHandler(log_, "handler");
  std::vector<std::unique_ptr<TestProvider<QueryMsg>>> providers;
  for (std::size_t i = 0; i < GetParam().answers.size(); ++i) {
    const std::string name = Numbered("p", i);
    auto provider = std::make_unique<TestProvider<QueryMsg>>(log_, name, GetParam().answers[i]);
    if (GetParam().answers[i]) {
      // The name is captured by value because the local it comes from ends with this loop pass,
      // before the query is sent. Only providers that answer true get this hook, so a refusal
      // leaves the query as it was.
      provider->onProvide = [name](QueryMsg* query) {
        query->answer = query->question + 1;
        query->answeredBy = WideString(name.begin(), name.end());
      };
    }
    providers.push_back(std::move(provider));
  }
  QueryMsg query;
  query.question = 41;

  EXPECT_EQ(query.GetData(), GetParam().taken);

  const auto calls = log_.Calls();
  // The notification handler attached first would add an entry of its own if it were asked, so
  // this count covers it as well.
  ASSERT_EQ(calls.size(), GetParam().offered);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].what, Numbered("p", i) + ".ProvideData");
    EXPECT_EQ(calls[i].message, &query);
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
  }
  // Refusals are recorded like answers: NoneTakes leaves two records.
  EXPECT_EQ(host_framework::HandleRecordCount(), GetParam().offered);
  EXPECT_EQ(query.question, 41);
  if (GetParam().taken) {
    EXPECT_EQ(query.answer, 42);
    // The last provider offered is the one that took the query: for ThirdTakes, 3 - 1 gives p2.
    // When a query is taken, at least one provider was offered, so the subtraction cannot wrap.
    const std::string last = Numbered("p", GetParam().offered - 1);
    EXPECT_EQ(query.answeredBy, WideString(last.begin(), last.end()));
  } else {
    EXPECT_EQ(query.answer, 0) << "an unanswered query comes back as it was sent";
    EXPECT_TRUE(query.answeredBy.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Providers, GetDataTest,
                         ::testing::Values(GetDataCase{"NoProvider", {}, 0, false},
                                           GetDataCase{"FirstTakes", {true, true}, 1, true},
                                           GetDataCase{
                                               "ThirdTakes", {false, false, true, true}, 3, true},
                                           GetDataCase{"NoneTakes", {false, false}, 2, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MessageHubTest, ProviderDestroyedByAnEarlierProviderIsNotAsked) {
  // It must refuse, or the query would stop here and the removal of the second provider would not
  // be put to the test.
  TestProvider<QueryMsg> first(log_, "first", /*result=*/false);
  auto second = std::make_unique<TestProvider<QueryMsg>>(log_, "second");
  TestProvider<QueryMsg> third(log_, "third");
  first.onProvide = [&](QueryMsg*) { second.reset(); };
  QueryMsg query;

  // The answer comes from the third provider: the removal in mid-query skips the destroyed one and
  // does not end the search.
  EXPECT_TRUE(query.GetData());

  EXPECT_EQ(log_.Names(), (std::vector<std::string>{"first.ProvideData", "third.ProvideData"}));
}

TEST_F(MessageHubTest, GetDataOfNothingIsNotTaken) {
  TestProvider<QueryMsg> provider(log_, "p");
  // Null is refused before a provider sees it, which matters because providers write to the
  // message they are given.
  EXPECT_FALSE(Hub()->GetData(nullptr));
  EXPECT_TRUE(log_.Calls().empty());
}

// Counts what it is handed; as an asynchronous handler it releases each copy it owns.
class CountingHandler : public BaseHandler<ProbeMsg> {
 public:
  explicit CountingHandler(bool async = false) : async_(async) {}
  bool IsAsync() const override { return async_; }
  // Senders call this from several threads at once, hence the atomic totals. The number is read
  // before the delete, since an asynchronous handler owns its copy and the pointer is dead
  // afterwards.
  bool Handle(const ProbeMsg* message) override {
    ++count;
    sum += message->number;
    if (async_) delete message;
    return true;
  }

  std::atomic<int> count{0};
  std::atomic<long long> sum{0};

 private:
  bool async_;
};

class DoublingProvider : public BaseGetData<QueryMsg> {
 public:
  // It writes only to the query, which belongs to the asking thread, and to an atomic counter, so
  // several threads can be answered at once.
  bool ProvideData(QueryMsg* query) override {
    ++count;
    query->answer = query->question * 2;
    return true;
  }

  std::atomic<int> count{0};
};

TEST_F(MessageHubTest, ConcurrentSendsAndQueriesEachReachEveryHandlerOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  CountingHandler sync;
  CountingHandler async(/*async=*/true);
  DoublingProvider provider;
  CountingHandler toggled;  // attached and detached all along; outlives every send
  std::atomic<bool> stop{false};

  // Keeps changing the handler list while sends and queries run. Each pass ends with an attach, so
  // the handler is attached when the loop stops.
  std::thread toggler([&] {
    while (!stop.load()) {
      Hub()->Detach(&toggled);
      Hub()->Attach(&toggled);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> senders;
  std::atomic<int> wrongAnswers{0};
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        ProbeMsg message;
        // Each thread has its own range, so the numbers run from 0 to 3 * 300 + 299 = 1199 without
        // repeats.
        message.number = t * kRounds + i;
        message.Send();
        QueryMsg query;
        query.question = t * kRounds + i;
        // Counts a query that nobody took as well as one with a wrong answer, such as another
        // thread's.
        if (!query.GetData() || query.answer != query.question * 2) ++wrongAnswers;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // Set only after the senders have joined, so the toggling goes on for as long as messages are
  // sent.
  stop.store(true);
  toggler.join();
  // Removed before the totals are read, so its count is final.
  Hub()->Detach(&toggled);

  constexpr int kTotal = kThreads * kRounds;
  // The sum of 0 to 1199, which is 719400. With the count alone, one message handed out twice
  // could make up for another that was missed.
  constexpr long long kSum = static_cast<long long>(kTotal) * (kTotal - 1) / 2;
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(sync.count.load(), kTotal);
  EXPECT_EQ(sync.sum.load(), kSum);
  EXPECT_EQ(async.count.load(), kTotal);
  EXPECT_EQ(async.sum.load(), kSum);
  EXPECT_EQ(provider.count.load(), kTotal);
  // Each round adds three records, for the two fixed handlers and the provider, 3600 in all. The
  // toggled handler's share varies from run to run, so its own count is added.
  EXPECT_EQ(host_framework::HandleRecordCount(),
            static_cast<std::size_t>(3 * kTotal + toggled.count.load()));
}

}  // namespace
