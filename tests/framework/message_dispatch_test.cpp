// A message's own dispatch: the type test of the handler, what is recorded, and whether the
// handler is given the message itself or a copy it owns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>

#include "host_framework/hub.h"
#include "hub_doubles.h"
#include "hub_test_base.h"
#include "numora/host/device_info.h"
#include "numora/host/notifications.h"

namespace {

// Offers single messages to single handlers through DispatchHandle, DispatchGetData, DispatchBegin
// and DispatchEnd, without going through the hub's Send or GetData. Each test reads the outcome
// from three places: the CallLog the doubles write to, the framework's handle records, and the
// count of live ProbeMsg objects. The base fixture clears the records and notes the live count
// before each test, so the expected numbers are relative to that start. The log is a fixture
// member because the doubles keep a reference to it and must not outlive it.
class MessageDispatchTest : public HubTestBase {
 protected:
  static ProbeMsg FilledProbe() {
    ProbeMsg message;
    // Both texts are too long for the small-string buffer, so their characters live on the heap
    // and a copy that shared them could be told by its data pointer.
    message.text = WIDE_TEXT("a text well beyond the small-string buffer: \u00e9\u4e2d\U0001F600");
    message.narrow = "narrow text, also longer than any small-string buffer";
    message.number = 42;
    message._bFlag = true;
    message._nHeader0 = 7;
    message._nHeader1 = -8;
    message._nHeader2 = 9;
    message._strHeader = WIDE_TEXT("header text");
    return message;
  }

  CallLog log_;
};

// Every kind of handler a ProbeMsg can be offered, and which dispatch takes it.
struct Candidate {
  std::string name;
  // A factory, not a ready handler: handlers are attached from construction on, and the base
  // fixture requires that none is attached when a test starts. It also lets each test pass in its
  // own log.
  std::function<std::unique_ptr<IHandler>(CallLog&)> make;
  bool isHandler;   // passes DispatchHandle, DispatchBegin, DispatchEnd
  bool isProvider;  // passes DispatchGetData
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Candidate;
// failures then show the row's name.
void PrintTo(const Candidate& row, std::ostream* os) { *os << row.name; }

// The two flags are never both true: a handler takes notifications, a provider takes queries, and
// both only for their own message type. The derived rows show that the type test accepts
// subclasses, and the last row that an unrelated IHandler is passed over.
const Candidate kCandidates[] = {
    {"Handler", [](CallLog& log) { return std::make_unique<TestHandler<ProbeMsg>>(log, "h"); },
     true, false},
    {"DerivedHandler",
     [](CallLog& log) { return std::make_unique<DerivedTestHandler<ProbeMsg>>(log, "h"); }, true,
     false},
    {"HandlerOfAnotherType",
     [](CallLog& log) { return std::make_unique<TestHandler<OtherMsg>>(log, "h"); }, false, false},
    {"Provider", [](CallLog& log) { return std::make_unique<TestProvider<ProbeMsg>>(log, "h"); },
     false, true},
    {"DerivedProvider",
     [](CallLog& log) { return std::make_unique<DerivedTestProvider<ProbeMsg>>(log, "h"); }, false,
     true},
    {"ProviderOfAnotherType",
     [](CallLog& log) { return std::make_unique<TestProvider<OtherMsg>>(log, "h"); }, false, false},
    {"ForeignHandler", [](CallLog&) { return std::make_unique<ForeignHandler>(); }, false, false},
};

// WithParamInterface adds only the parameter; the gtest Test base already comes in through the
// fixture, and TestWithParam would bring a second one.
class DispatchTypeTest : public MessageDispatchTest,
                         public ::testing::WithParamInterface<Candidate> {};

TEST_P(DispatchTypeTest, DispatchHandleCallsAndRecordsOnlyHandlersOfItsType) {
  const std::unique_ptr<IHandler> handler = GetParam().make(log_);
  ProbeMsg message;

  const bool taken = message.DispatchHandle(handler.get());

  EXPECT_EQ(taken, GetParam().isHandler);
  if (GetParam().isHandler) {
    // ASSERT rather than EXPECT, because records[0] is read next and must exist.
    ASSERT_EQ(host_framework::HandleRecordCount(), 1u);
    const auto records = host_framework::RecentHandleRecords();
    EXPECT_EQ(records[0].handler, handler.get());
    EXPECT_EQ(records[0].message, &message);
    EXPECT_EQ(log_.Names(), std::vector<std::string>{"h.Handle"});
  } else {
    // A handler that fails the type test leaves no trace: no record and no call.
    EXPECT_EQ(host_framework::HandleRecordCount(), 0u);
    EXPECT_TRUE(log_.Calls().empty());
  }
}

TEST_P(DispatchTypeTest, DispatchGetDataCallsAndRecordsOnlyProvidersOfItsType) {
  const std::unique_ptr<IHandler> handler = GetParam().make(log_);
  ProbeMsg message;

  const bool taken = message.DispatchGetData(handler.get());

  EXPECT_EQ(taken, GetParam().isProvider);
  if (GetParam().isProvider) {
    ASSERT_EQ(host_framework::HandleRecordCount(), 1u);
    const auto records = host_framework::RecentHandleRecords();
    EXPECT_EQ(records[0].handler, handler.get());
    EXPECT_EQ(records[0].message, &message);
    // An accepted provider gets this one call; queries have no Begin or End around them.
    EXPECT_EQ(log_.Names(), std::vector<std::string>{"h.ProvideData"});
  } else {
    EXPECT_EQ(host_framework::HandleRecordCount(), 0u);
    EXPECT_TRUE(log_.Calls().empty());
  }
}

TEST_P(DispatchTypeTest, DispatchBeginAndEndReachOnlyHandlersOfItsTypeAndRecordNothing) {
  const std::unique_ptr<IHandler> handler = GetParam().make(log_);
  ProbeMsg message;

  message.DispatchBegin(handler.get());
  message.DispatchEnd(handler.get());

  // This holds for matching handlers too: only DispatchHandle and DispatchGetData add records.
  EXPECT_EQ(host_framework::HandleRecordCount(), 0u);
  const auto calls = log_.Calls();
  if (GetParam().isHandler) {
    // ASSERT guards the two indexed reads below.
    ASSERT_EQ(log_.Names(), (std::vector<std::string>{"h.Begin", "h.End"}));
    EXPECT_EQ(calls[0].message, &message);
    EXPECT_EQ(calls[1].message, &message);
  } else {
    EXPECT_TRUE(calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, DispatchTypeTest, ::testing::ValuesIn(kCandidates),
                         [](const auto& info) { return info.param.name; });

TEST_F(MessageDispatchTest, DispatchHandleReturnsTheHandlersAnswerAndRecordsEvenARefusal) {
  TestHandler<ProbeMsg> refusing(log_, "h", /*result=*/false);
  ProbeMsg message;

  EXPECT_FALSE(message.DispatchHandle(&refusing));

  // A false answer therefore has two meanings, which the record tells apart: one record means the
  // handler was called and refused, none means its type did not match.
  EXPECT_EQ(host_framework::HandleRecordCount(), 1u);
  EXPECT_EQ(log_.Names(), std::vector<std::string>{"h.Handle"});
}

TEST_F(MessageDispatchTest, SynchronousHandlerIsHandedTheMessageItself) {
  TestHandler<ProbeMsg> handler(log_, "h");
  const ProbeMsg message = FilledProbe();

  ASSERT_TRUE(message.DispatchHandle(&handler));

  ASSERT_EQ(log_.Calls().size(), 1u);
  EXPECT_EQ(log_.Calls()[0].message, &message);
  // The one extra instance is the local message itself.
  EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_ + 1) << "no copy for a synchronous handler";
}

TEST_F(MessageDispatchTest, AsynchronousHandlerOwnsAnEqualIndependentHeapCopy) {
  // On the heap so that the test can destroy the handler early and watch the copy go with it.
  auto handler = std::make_unique<TestHandler<ProbeMsg>>(log_, "h", true, /*async=*/true);
  const ProbeMsg message = FilledProbe();
  // A second, separately built probe serves as the reference. If the copy shared state with the
  // message, comparing those two with each other would hide the change made below.
  const ProbeMsg expected = FilledProbe();
  bool sawCopy = false;
  // TestHandler stores the copy in its owned list before it calls this hook, so the copy stays
  // alive during and after the hook.
  handler->onHandle = [&](const ProbeMsg* copy) {
    sawCopy = true;
    EXPECT_NE(copy, &message);
    EXPECT_EQ(typeid(*copy), typeid(ProbeMsg));
    EXPECT_EQ(copy->text, expected.text);
    EXPECT_EQ(copy->narrow, expected.narrow);
    EXPECT_EQ(copy->number, expected.number);
    EXPECT_EQ(copy->_bFlag, expected._bFlag);
    EXPECT_EQ(copy->_nHeader0, expected._nHeader0);
    EXPECT_EQ(copy->_nHeader1, expected._nHeader1);
    EXPECT_EQ(copy->_nHeader2, expected._nHeader2);
    EXPECT_EQ(copy->_strHeader, expected._strHeader);
    // Equal contents in different buffers: this is what tells a deep copy from a shared one.
    EXPECT_NE(copy->text.data(), message.text.data()) << "texts must be copies of their own";
    // The copy was made with new and belongs to the handler, which may change it.
    auto* owned = const_cast<ProbeMsg*>(copy);
    // These writes are the second half of the independence check: after the dispatch, the message
    // must still equal the reference.
    owned->text = WIDE_TEXT("changed");
    owned->narrow.assign(3, 'x');
    owned->number = -1;
    owned->_bFlag = false;
    owned->_nHeader0 = 0;
    owned->_strHeader.clear();
  };

  ASSERT_TRUE(message.DispatchHandle(handler.get()));

  // Without this check the test could pass with none of the comparisons in the hook having run.
  ASSERT_TRUE(sawCopy);
  EXPECT_EQ(message.text, expected.text);
  EXPECT_EQ(message.narrow, expected.narrow);
  EXPECT_EQ(message.number, expected.number);
  EXPECT_EQ(message._bFlag, expected._bFlag);
  EXPECT_EQ(message._nHeader0, expected._nHeader0);
  EXPECT_EQ(message._strHeader, expected._strHeader);
  // What is recorded is the message as dispatched, not the handler's copy.
  ASSERT_EQ(host_framework::HandleRecordCount(), 1u);
  EXPECT_EQ(host_framework::RecentHandleRecords()[0].message, &message);

  EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_ + 3) << "message, expected and the copy";
  handler.reset();  // releases the copy it owns
  // Only the message and the reference remain, so the handler held the sole copy.
  EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_ + 2);
}

// The parameter is the provider's IsAsync answer. Both values must behave alike, unlike for
// notification handlers, where an asynchronous one gets a copy.
class ProviderIsAsyncTest : public MessageDispatchTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(ProviderIsAsyncTest, ProviderIsHandedTheVeryMessageAndAnswersInPlace) {
  TestProvider<ProbeMsg> provider(log_, "p", true, /*async=*/GetParam());
  provider.onProvide = [](ProbeMsg* query) { query->number = query->number * 10; };
  ProbeMsg query;
  query.number = 4;

  ASSERT_TRUE(query.DispatchGetData(&provider));

  ASSERT_EQ(log_.Calls().size(), 1u);
  EXPECT_EQ(log_.Calls()[0].message, &query);
  // The provider turned 4 into 40 in the caller's own object. A copy would have left 4 here and
  // the answer would be lost.
  EXPECT_EQ(query.number, 40);
  EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_ + 1) << "a query is never copied";
}

INSTANTIATE_TEST_SUITE_P(WhateverIsAsyncSays, ProviderIsAsyncTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Async" : "Sync"; });

// The default text must come back whatever the message holds, here a filled deviceId, and by each
// route: the concrete type, the IMessage interface, another message class, and a copy.
TEST_F(MessageDispatchTest, ToStringAsksForAnOverride) {
  const WideString expected = WIDE_TEXT("Please override ToString() to record message data");
  RequestDeviceInfoCacheMsg query;
  query.deviceId = WIDE_TEXT("phone");
  const NotifyDeviceChangeMsg change;
  const IMessage& asInterface = query;

  EXPECT_EQ(query.ToString(), expected);
  EXPECT_EQ(asInterface.ToString(), expected);
  EXPECT_EQ(change.ToString(), expected);
  EXPECT_EQ(RequestDeviceInfoCacheMsg(query).ToString(), expected);
}

}  // namespace
