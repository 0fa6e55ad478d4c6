// Creation, subscription, copying and destruction of the reporter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <typeinfo>

#include "host_framework/hub.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

// Runs the test body in a fresh temporary working directory, restoring the old one after.
class InTempDir : public ::testing::Test {
 protected:
  // The debug marker is looked up in the working directory, so each test moves into a directory
  // named after itself. The old path has to be saved before the change, or TearDown could not
  // return to it.
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ =
        fs::temp_directory_path() /
        ("numora-lifecycle-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // Leaves the directory before deleting it. The other way round, the process would be standing in
  // a removed directory, and some systems refuse to delete the current one.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path previous_;
};

// The hub knows handlers as IHandler pointers. Callers first cast the reporter to the BaseHandler
// of one message type, which picks the overload and fixes through which base the IHandler is
// reached.
const IHandler* AsHandler(const BaseHandler<NotifyDeviceChangeMsg>* h) { return h; }
const IHandler* AsHandler(const BaseHandler<NotifyLoadDeviceInfoFinishMsg>* h) { return h; }
const IHandler* AsHandler(const BaseHandler<StateLogInMsg>* h) { return h; }

}  // namespace

TEST(Lifecycle, GetInstanceCreatesOnceAndAttachesThreeHandlersInBaseOrder) {
  REQUIRE_FRESH_PROCESS();
  // Holds only while no reporter exists, since creating one attaches its handlers. That is why the
  // test needs a process in which GetInstance has not run yet.
  ASSERT_TRUE(host_framework::AttachedHandlers().empty());

  Numora* first = Numora::GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Numora::GetInstance(), first);
  EXPECT_EQ(NumoraTestAccess::Instance(), first);

  // Comparing whole vectors checks the order as well as the members: device change, load finished,
  // then login.
  const std::vector<const IHandler*> expected = {
      AsHandler(static_cast<BaseHandler<NotifyDeviceChangeMsg>*>(first)),
      AsHandler(static_cast<BaseHandler<NotifyLoadDeviceInfoFinishMsg>*>(first)),
      AsHandler(static_cast<BaseHandler<StateLogInMsg>*>(first))};
  EXPECT_EQ(host_framework::AttachedHandlers(), expected);
}

TEST(Lifecycle, StartsClosedWithEmptyState) {
  REQUIRE_FRESH_PROCESS();
  Numora& n = *Numora::GetInstance();
  EXPECT_EQ(NumoraTestAccess::Handle(n), 0u);
  EXPECT_TRUE(NumoraTestAccess::CurrentDevice(n).empty());
  EXPECT_TRUE(NumoraTestAccess::Reported(n).empty());
}

TEST_F(InTempDir, DebugSwitchIsOnWhenMarkerFileIsInWorkingDirectory) {
  REQUIRE_FRESH_PROCESS();
  // The temporary stream is closed at the end of this statement, so the empty file is in place
  // before GetInstance creates the reporter. The marker's presence is enough; it needs no content.
  std::ofstream(dir_ / "log.dll") << "";
  Numora& n = *Numora::GetInstance();
  EXPECT_TRUE(NumoraTestAccess::DebugOutput(n));

  // Read once: removing the marker later changes nothing.
  fs::remove(dir_ / "log.dll");
  EXPECT_TRUE(NumoraTestAccess::DebugOutput(*Numora::GetInstance()));
}

TEST_F(InTempDir, DebugSwitchIsOffWithoutMarkerFile) {
  REQUIRE_FRESH_PROCESS();
  Numora& n = *Numora::GetInstance();
  EXPECT_FALSE(NumoraTestAccess::DebugOutput(n));

  // The reverse of the test above: a marker that appears after creation does not turn the switch
  // on.
  std::ofstream(dir_ / "log.dll") << "";
  EXPECT_FALSE(NumoraTestAccess::DebugOutput(n));
}

TEST_F(InTempDir, MarkerMustBeAFileNotADirectory) {
  REQUIRE_FRESH_PROCESS();
  // A bare existence check would accept this directory and turn the switch on.
  fs::create_directory(dir_ / "log.dll");
  EXPECT_FALSE(NumoraTestAccess::DebugOutput(*Numora::GetInstance()));
}

TEST(Lifecycle, GetTypeNamesEachMessageTypeRawAndStably) {
  Numora& n = *Numora::GetInstance();
  const char* change = static_cast<BaseHandler<NotifyDeviceChangeMsg>&>(n).GetType();
  const char* load = static_cast<BaseHandler<NotifyLoadDeviceInfoFinishMsg>&>(n).GetType();
  const char* login = static_cast<BaseHandler<StateLogInMsg>&>(n).GetType();

  // typeid names differ between compilers, so the expected text comes from typeid itself and not
  // from a literal.
  EXPECT_STREQ(change, typeid(NotifyDeviceChangeMsg).name());
  EXPECT_STREQ(load, typeid(NotifyLoadDeviceInfoFinishMsg).name());
  EXPECT_STREQ(login, typeid(StateLogInMsg).name());
  EXPECT_STRNE(change, load);
  EXPECT_STRNE(load, login);
  EXPECT_STRNE(change, login);
  EXPECT_STREQ(static_cast<BaseHandler<StateLogInMsg>&>(n).GetType(), login);
}

TEST(Lifecycle, AvailableIsTrueWhateverTheFlagHolds) {
  Numora& n = *Numora::GetInstance();
  EXPECT_TRUE(NumoraTestAccess::Available(n));
  // Available does not follow the flag: it stays true while the flag is false. The flag is set
  // back to true below because the reporter outlives this test.
  NumoraTestAccess::SetAvailabilityFlag(n, false);
  EXPECT_TRUE(NumoraTestAccess::Available(n));
  // The three handler parts share one availability flag.
  NumoraTestAccess::SetAvailabilityFlag(n, true);
  EXPECT_TRUE(NumoraTestAccess::AvailabilityFlag(n));
}

TEST(Lifecycle, BeginAndEndChangeNothing) {
  Numora& n = *Numora::GetInstance();
  NotifyDeviceChangeMsg change;
  change.deviceId = WIDE_TEXT("phone");
  // Begin gets a message with a device id to show that it does not take the id over as the current
  // device. The calls after it pass null, which Begin and End must accept.
  static_cast<BaseHandler<NotifyDeviceChangeMsg>&>(n).Begin(&change);
  static_cast<BaseHandler<NotifyDeviceChangeMsg>&>(n).End(nullptr);
  static_cast<BaseHandler<StateLogInMsg>&>(n).Begin(nullptr);
  static_cast<BaseHandler<NotifyLoadDeviceInfoFinishMsg>&>(n).End(nullptr);
  EXPECT_TRUE(NumoraTestAccess::CurrentDevice(n).empty());
  EXPECT_TRUE(NumoraTestAccess::Reported(n).empty());
}

TEST(Lifecycle, CopyCarriesStateButIsNotSubscribed) {
  ResetRecorder();
  // A handle of 42 and the device phone-a differ from the initial 0 and empty text, so a copy that
  // merely started afresh would fail the comparisons below.
  Numora& n = ReporterWithHandle(42);
  NotifyDeviceChangeMsg change;
  change.deviceId = WIDE_TEXT("phone-a");
  ASSERT_TRUE(change.Send());
  NotifyLoadDeviceInfoFinishMsg load;
  load.deviceId = WIDE_TEXT("phone-b");
  ASSERT_TRUE(load.Send());
  // Lets any worker started by these messages finish before the state is copied and compared.
  WaitForWorkersOrFail();

  const std::size_t attachedBefore = host_framework::AttachedHandlers().size();
  {
    // Constructing a reporter normally attaches three handlers; copying one must leave the count
    // as it was. The copy belongs to the test, which has to pass it to Destroy.
    Numora* copyPtr = NumoraTestAccess::CopyOf(n);
    Numora& copy = *copyPtr;
    EXPECT_EQ(host_framework::AttachedHandlers().size(), attachedBefore);
    EXPECT_EQ(NumoraTestAccess::Handle(copy), 42u);
    EXPECT_EQ(NumoraTestAccess::CurrentDevice(copy), WIDE_TEXT("phone-a"));
    EXPECT_EQ(NumoraTestAccess::DebugOutput(copy), NumoraTestAccess::DebugOutput(n));
    EXPECT_EQ(NumoraTestAccess::Reported(copy), NumoraTestAccess::Reported(n));
    EXPECT_EQ(NumoraTestAccess::AvailabilityFlag(copy), NumoraTestAccess::AvailabilityFlag(n));

    // Only the original hears notifications.
    change.deviceId = WIDE_TEXT("phone-c");
    change.Send();
    EXPECT_EQ(NumoraTestAccess::CurrentDevice(copy), WIDE_TEXT("phone-a"));
    EXPECT_EQ(NumoraTestAccess::CurrentDevice(n), WIDE_TEXT("phone-c"));

    // This copy is taken after the change to phone-c and then given handle 7, so it differs from
    // the first copy in both fields. The assignment must turn 7 into 42 and phone-c into phone-a.
    Numora* assigned = NumoraTestAccess::CopyOf(n);
    NumoraTestAccess::SetHandle(*assigned, 7);
    *assigned = copy;
    EXPECT_EQ(NumoraTestAccess::Handle(*assigned), 42u);
    EXPECT_EQ(NumoraTestAccess::CurrentDevice(*assigned), WIDE_TEXT("phone-a"));
    // Makes source and target the same object. An assignment that cleared its target before
    // copying would lose phone-a here.
    Numora& same = *assigned;
    *assigned = same;  // assignment to itself changes nothing
    EXPECT_EQ(NumoraTestAccess::CurrentDevice(*assigned), WIDE_TEXT("phone-a"));
    NumoraTestAccess::Destroy(assigned);
    NumoraTestAccess::Destroy(copyPtr);
  }
  // Destroying the copies did not detach the original.
  EXPECT_EQ(host_framework::AttachedHandlers().size(), attachedBefore);
}

TEST(Lifecycle, DestructionDetachesEveryHandlerPart) {
  // Counts are taken relative to this value, so the test works whether or not the single instance
  // already exists in the process.
  const std::size_t before = host_framework::AttachedHandlers().size();
  Numora* extra = NumoraTestAccess::NewUnregistered();
  EXPECT_EQ(host_framework::AttachedHandlers().size(), before + 3);
  NumoraTestAccess::Destroy(extra);
  EXPECT_EQ(host_framework::AttachedHandlers().size(), before);
}

TEST(Lifecycle, EachNotificationReachesOnlyItsOwnHandlerPart) {
  ResetRecorder();
  // The handle must not be zero, or the login below would be dropped and the event count at the
  // end would be 0 instead of 1.
  Numora& n = ReporterWithHandle(1);
  NotifyDeviceChangeMsg change;
  NotifyLoadDeviceInfoFinishMsg load;
  load.result = 1;
  StateLogInMsg login;
  // Entry i here belongs to entry i of parts, so both arrays must keep the same order.
  const IMessage* messages[] = {&change, &load, &login};
  const IHandler* parts[] = {
      AsHandler(static_cast<BaseHandler<NotifyDeviceChangeMsg>*>(&n)),
      AsHandler(static_cast<BaseHandler<NotifyLoadDeviceInfoFinishMsg>*>(&n)),
      AsHandler(static_cast<BaseHandler<StateLogInMsg>*>(&n))};
  for (std::size_t i = 0; i < 3; ++i) {
    // Cleared in each round, so exactly one record proves that a single handler part took this
    // message.
    host_framework::ClearHandleRecords();
    EXPECT_TRUE(Singleton::GetMessageCenter()->Send(messages[i]));
    const auto records = host_framework::RecentHandleRecords();
    ASSERT_EQ(records.size(), 1u) << "message " << i << " was handled more than once";
    EXPECT_EQ(records[0].handler, parts[i]);
  }
  WaitForWorkersOrFail();
  // Three messages were sent but one function event results, the login's; the two device messages
  // add none.
  EXPECT_EQ(gndd_recorder::CountOf(gndd_recorder::CallKind::kEventCount), 1u);
}
