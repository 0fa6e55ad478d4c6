// Handing messages to a POSIX stand-in window: posted copies run on the window's loop, sent
// ones on the sender's thread, and a copy that reaches no window is destroyed, not leaked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hub_doubles.h"
#include "numora_testing/inbox.h"
#include "win32_layer/message_window.h"

namespace {

// Drives the ways of handing over a ProbeMsg against windows made by win32_layer. ReceiveMessage
// is the procedure of these windows and notes what it is handed in one shared inbox, which the
// tests then read. The fixture empties that inbox and takes the count of live ProbeMsg objects
// before a test, so a higher count afterwards means a copy was not destroyed. A posted delivery
// must be waited for, or flushed by destroying the window, before the inbox is read; a sent one is
// there when the call returns.
constexpr UINT kPlainMessage = WM_USER + 1;

struct Delivery {
  HWND window;
  UINT message;
  WPARAM wParam;
  // Good for comparing addresses only. A host message is already deleted when its record is read,
  // so this must not be dereferenced.
  const void* address;
  bool isProbe;  // lParam was a ProbeMsg behind an IMessage
  WideString text;
  int number;
  std::thread::id thread;
};

// What the test windows received, in order.
numora_testing::Inbox<Delivery>& TheInbox() {
  static numora_testing::Inbox<Delivery> inbox;
  return inbox;
}

// When set, the first host message a window receives is held until the window is being
// destroyed, so that everything posted behind it is still queued at that moment.
std::atomic<bool> g_holdFirstUntilDestroyed{false};

// The window procedure of a host: it owns each host message it is handed and destroys it.
LRESULT ReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Delivery delivery{window, message, wParam, reinterpret_cast<const void*>(lParam),
                    false,  {},      0,      std::this_thread::get_id()};
  // Other messages carry no object, so lParam is left alone. The result depends on wParam, 41
  // giving 42, so a caller can tell it from the 0 of a send that reached no window.
  if (message != kHostMessageWindowMessage) {
    TheInbox().Add(delivery);
    return static_cast<LRESULT>(wParam + 1);
  }
  // The exchange lets one call take the hold and later ones pass. The wait ends only when the
  // window stops existing, so a test that sets the flag has to destroy the window from another
  // thread.
  if (g_holdFirstUntilDestroyed.exchange(false)) {
    while (IsWindow(window)) std::this_thread::yield();
  }
  auto* received = reinterpret_cast<IMessage*>(lParam);
  // The cast succeeds only if the object really is a ProbeMsg; a copy sliced to its base would
  // leave isProbe false. The fields are taken here because the object is gone after the delete.
  if (const auto* probe = dynamic_cast<const ProbeMsg*>(received)) {
    delivery.isProbe = true;
    delivery.text = probe->text;
    delivery.number = probe->number;
  }
  delete received;
  TheInbox().Add(delivery);  // after the delete, so a waiting test sees the copy gone
  return 1;
}

class ScopedWindow {
 public:
  ScopedWindow() : handle_(win32_layer::CreateMessageWindow(&ReceiveMessage)) {}
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;
  ~ScopedWindow() { Destroy(); }

  HWND Handle() const { return handle_; }
  // alive_ makes a second call do nothing, so a test may destroy the window early and the
  // destructor can still run. handle_ keeps its value, which lets tests use the stale handle.
  void Destroy() {
    if (alive_) win32_layer::DestroyMessageWindow(handle_);
    alive_ = false;
  }

 private:
  HWND handle_;
  bool alive_ = true;
};

// Puts the shared Singleton::_hWnd back on scope exit, also when an ASSERT leaves the test early;
// otherwise later tests could address a window that is gone.
class ScopedMainWindow {
 public:
  ScopedMainWindow() : saved_(Singleton::_hWnd) {}
  ScopedMainWindow(const ScopedMainWindow&) = delete;
  ScopedMainWindow& operator=(const ScopedMainWindow&) = delete;
  ~ScopedMainWindow() { Singleton::_hWnd = saved_; }

 private:
  HWND saved_;
};

class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheInbox().Clear();
    g_holdFirstUntilDestroyed = false;
    liveAtStart_ = ProbeMsg::live.load();
    message_.text = WIDE_TEXT("posted text, long enough to be a heap allocation of its own");
    message_.number = 5;
  }

  void TearDown() override {
    EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_) << "a copy outlived its receiver";
  }

  // Only the test's own message is alive.
  void ExpectNoCopyAlive() { EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_); }

  void ExpectCopyOfMessage(const Delivery& delivery, HWND window) {
    EXPECT_EQ(delivery.window, window);
    // Spelled out as a number, this fails if kHostMessageWindowMessage changes; the procedure
    // compares with the constant and would follow the change.
    EXPECT_EQ(delivery.message, 1124u);
    EXPECT_EQ(delivery.wParam, 0u);
    // The receiver deletes what it is handed, so getting message_ itself would destroy a member of
    // the fixture.
    EXPECT_NE(delivery.address, &message_);
    EXPECT_TRUE(delivery.isProbe) << "lParam must be a copy of the concrete type";
    EXPECT_EQ(delivery.text, message_.text);
    EXPECT_EQ(delivery.number, message_.number);
  }

  ProbeMsg message_;
  int liveAtStart_ = 0;  // message_ included
};

TEST_F(MessageWindowTest, PostToQueuesACopyThatTheWindowsLoopReceivesAndOwns) {
  ScopedWindow window;
  ASSERT_NE(window.Handle(), nullptr);

  message_.PostTo(window.Handle());

  ASSERT_TRUE(TheInbox().WaitFor(1));
  const auto deliveries = TheInbox().Deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  ExpectCopyOfMessage(deliveries[0], window.Handle());
  EXPECT_NE(deliveries[0].thread, std::this_thread::get_id()) << "posted: runs on the loop";
  ExpectNoCopyAlive();
}

TEST_F(MessageWindowTest, SendToCallsTheWindowBeforeReturningOnTheSendersThread) {
  ScopedWindow window;

  message_.SendTo(window.Handle());

  // No wait here: SendTo must have run the procedure by the time it returns.
  const auto deliveries = TheInbox().Deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  ExpectCopyOfMessage(deliveries[0], window.Handle());
  EXPECT_EQ(deliveries[0].thread, std::this_thread::get_id());
  ExpectNoCopyAlive();
}

enum class Target { DestroyedWindow, UnknownHandle, NullHandle };

struct UndeliverableCase {
  std::string name;
  Target target;
  bool post;  // PostTo, else SendTo
};

void PrintTo(const UndeliverableCase& row, std::ostream* os) { *os << row.name; }

class UndeliverableTest : public MessageWindowTest,
                          public ::testing::WithParamInterface<UndeliverableCase> {};

TEST_P(UndeliverableTest, CopyThatReachesNoWindowIsDestroyed) {
  HWND target = nullptr;
  ScopedWindow destroyed;
  destroyed.Destroy();
  switch (GetParam().target) {
    case Target::DestroyedWindow:
      target = destroyed.Handle();
      break;
    case Target::UnknownHandle:
      target = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5eed0));
      break;
    case Target::NullHandle:
      target = nullptr;
      break;
  }

  if (GetParam().post) {
    message_.PostTo(target);
  } else {
    message_.SendTo(target);
  }

  // Checked without a wait, so the copy must be gone before PostTo or SendTo returns.
  ExpectNoCopyAlive();
  EXPECT_TRUE(TheInbox().Deliveries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UndeliverableTest,
    ::testing::Values(UndeliverableCase{"PostToDestroyedWindow", Target::DestroyedWindow, true},
                      UndeliverableCase{"SendToDestroyedWindow", Target::DestroyedWindow, false},
                      UndeliverableCase{"PostToUnknownHandle", Target::UnknownHandle, true},
                      UndeliverableCase{"SendToUnknownHandle", Target::UnknownHandle, false},
                      UndeliverableCase{"PostToNull", Target::NullHandle, true},
                      UndeliverableCase{"SendToNull", Target::NullHandle, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(MessageWindowTest, ToMainAddressesTheMainWindowAsItIsAtTheMomentOfTheCall) {
  ScopedMainWindow restoreMainWindow;
  ScopedWindow first;
  ScopedWindow second;

  Singleton::_hWnd = first.Handle();
  message_.PostToMain();
  Singleton::_hWnd = second.Handle();  // before the posted copy is delivered
  message_.SendToMain();
  ASSERT_TRUE(TheInbox().WaitFor(2));
  Singleton::_hWnd = nullptr;
  message_.PostToMain();
  message_.SendToMain();

  const auto deliveries = TheInbox().Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  // The posted copy runs on the loop's thread while the sent one runs here, so either may be
  // recorded first; the window tells them apart.
  const Delivery& posted = deliveries[0].window == first.Handle() ? deliveries[0] : deliveries[1];
  const Delivery& sent = deliveries[0].window == first.Handle() ? deliveries[1] : deliveries[0];
  ExpectCopyOfMessage(posted, first.Handle());
  EXPECT_NE(posted.thread, std::this_thread::get_id());
  ExpectCopyOfMessage(sent, second.Handle());
  EXPECT_EQ(sent.thread, std::this_thread::get_id());
  ExpectNoCopyAlive();
}

TEST_F(MessageWindowTest, DestroyingAWindowFirstDeliversEverythingStillQueued) {
  constexpr int kPosted = 20;
  ScopedWindow window;
  g_holdFirstUntilDestroyed = true;

  for (int i = 0; i < kPosted; ++i) {
    // Changing the number between posts shows that a copy is taken at each call: if message_
    // itself were read on delivery, messages handled after this loop would show 19.
    message_.number = i;
    message_.PostTo(window.Handle());
  }
  // Releases the held first message. The inbox is read right after with no wait, so all 20 must
  // have been handled before this returns.
  window.Destroy();

  const auto deliveries = TheInbox().Deliveries();
  ASSERT_EQ(deliveries.size(), static_cast<std::size_t>(kPosted));
  for (int i = 0; i < kPosted; ++i) {
    EXPECT_EQ(deliveries[i].number, i) << "posted messages arrive in the order posted";
  }
  ExpectNoCopyAlive();
}

TEST_F(MessageWindowTest, WindowCallsReportWhetherTheWindowExists) {
  ScopedWindow window;
  const HWND handle = window.Handle();

  EXPECT_TRUE(IsWindow(handle));
  EXPECT_EQ(SendMessageW(handle, kPlainMessage, 41, 0), 42) << "the procedure's own result";
  EXPECT_TRUE(PostMessageW(handle, kPlainMessage, 7, 0));
  ASSERT_TRUE(TheInbox().WaitFor(2));
  EXPECT_EQ(TheInbox().Deliveries()[1].wParam, 7u);

  window.Destroy();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(PostMessageW(handle, kPlainMessage, 0, 0));
  EXPECT_EQ(SendMessageW(handle, kPlainMessage, 41, 0), 0);
  EXPECT_FALSE(IsWindow(nullptr));
  win32_layer::DestroyMessageWindow(handle);  // a second destroy is harmless
  win32_layer::DestroyMessageWindow(nullptr);
  EXPECT_EQ(win32_layer::CreateMessageWindow(nullptr), nullptr);
  // Still the two from before the destroy, so none of the later calls reached the procedure.
  EXPECT_EQ(TheInbox().Deliveries().size(), 2u);
}

}  // namespace
