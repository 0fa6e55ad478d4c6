// Message 1124 to real windows: PostTo queues a heap copy for the window's thread, SendTo
// returns once the window's thread has handled it, and the receiver destroys the copy. The
// layer's window is a real message-only window with a loop of its own.
#include "win32_layer/message_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "numora/host/message.h"
#include "numora_testing/inbox.h"

namespace {

// A message that counts its living objects, so that a copy never destroyed, or destroyed twice,
// shows up in the count.
class ProbeMsg : public BaseMessage<ProbeMsg> {
 public:
  ProbeMsg() { ++live; }
  // Written out because a defaulted copy constructor would not count the new object, while its
  // destructor would still count it down. Assignment makes no object and can stay defaulted.
  ProbeMsg(const ProbeMsg& other) : BaseMessage(other), text(other.text), number(other.number) {
    ++live;
  }
  ProbeMsg& operator=(const ProbeMsg&) = default;
  ~ProbeMsg() override { --live; }

  // Atomic because copies are made on the test's thread and may be destroyed on a window's thread.
  static inline std::atomic<int> live{0};
  WideString text;
  int number = 0;
};

// What a window procedure saw, copied out because the message is gone by the time a test looks.
// The address is kept for comparing and must not be followed.
struct Delivery {
  UINT message;
  WPARAM wParam;
  const void* address;
  bool isProbe;
  WideString text;
  int number;
  DWORD thread;
};

// Shared by the window procedures and the tests, since a plain procedure has no object of its own
// to record into.
numora_testing::Inbox<Delivery> g_inbox;

// What a host's procedure does with message 1124: it owns the copy and destroys it.
LRESULT Receive(UINT message, WPARAM wParam, LPARAM lParam) {
  Delivery delivery{
      message, wParam, reinterpret_cast<const void*>(lParam), false, {}, 0, GetCurrentThreadId()};
  // Only for this message is lParam treated as a pointer to a message; with any other number it is
  // recorded and left alone.
  if (message == kHostMessageWindowMessage) {
    auto* received = reinterpret_cast<IMessage*>(lParam);
    // Succeeds only if the copy kept its concrete type, which the test later reads from isProbe.
    if (const auto* probe = dynamic_cast<const ProbeMsg*>(received)) {
      delivery.isProbe = true;
      delivery.text = probe->text;
      delivery.number = probe->number;
    }
    delete received;
  }
  g_inbox.Add(delivery);  // after the delete, so a waiting test sees the copy gone
  // A result that depends on the input lets a sender see that the procedure's answer came back: 41
  // gives 42.
  return static_cast<LRESULT>(wParam + 1);
}

LRESULT CALLBACK OwnWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kHostMessageWindowMessage) return Receive(message, wParam, lParam);
  // Ends the thread's loop. WM_CLOSE makes DefWindowProcW destroy the window, which sends
  // WM_DESTROY, and the quit message posted here makes GetMessageW return 0.
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Records whatever it is given, so any message the layer lets through counts as a delivery.
LRESULT LayerProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  return Receive(message, wParam, lParam);
}

// A message-only window made here with the plain Win32 calls, on a thread of its own.
class OwnWindow {
 public:
  OwnWindow() {
    // The thread uses this local by reference, which works because the constructor waits for the
    // handle before it returns.
    std::promise<HWND> created;
    thread_ = std::thread([this, &created] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &OwnWindowProcedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"numora.tests.OwnWindow";
      // With a second window the class already exists and registering fails, but the class stays
      // usable, so the result is not checked.
      RegisterClassExW(&windowClass);
      // Stored before the promise is fulfilled, so Thread() is valid once the constructor has
      // returned.
      threadId_ = GetCurrentThreadId();
      // Created on this thread because Windows runs a window's procedure on the thread that made
      // it.
      const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                          HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
      created.set_value(window);
      MSG message;
      // The filter is null so that the quit message, which belongs to no window, is received. If
      // no window was made, the thread ends at once.
      while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
      }
    });
    window_ = created.get_future().get();
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  ~OwnWindow() { Close(); }

  HWND Handle() const { return window_; }
  DWORD Thread() const { return threadId_; }
  // Asks the window to close itself, since DestroyWindow works only on the owning thread, then
  // waits for that thread. It may run twice, from a test and again from the destructor; the second
  // time there is nothing to join.
  void Close() {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::thread thread_;
};

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inbox.Clear();
    message_.text = L"a text long enough to live on the heap of its own copy";
    message_.number = 1124;
  }
  void TearDown() override {
    // The one object left is message_ itself. Windows made in a test body are closed before this
    // runs, so their threads have finished.
    EXPECT_EQ(ProbeMsg::live.load(), 1) << "a copy outlived its receiver";
  }

  void ExpectCopy(const Delivery& delivery, DWORD thread) {
    EXPECT_EQ(delivery.message, 1124u);
    EXPECT_EQ(delivery.wParam, 0u);
    EXPECT_NE(delivery.address, &message_);
    EXPECT_TRUE(delivery.isProbe) << "lParam is a copy of the concrete message";
    EXPECT_EQ(delivery.text, message_.text);
    EXPECT_EQ(delivery.number, message_.number);
    EXPECT_EQ(delivery.thread, thread) << "Windows runs the procedure on the window's thread";
  }

  ProbeMsg message_;
};

TEST_F(RealWindow, PostToQueuesACopyThatTheWindowsThreadReceivesAndDestroys) {
  OwnWindow window;
  ASSERT_NE(window.Handle(), nullptr);
  message_.PostTo(window.Handle());
  // PostTo does not wait for the window's thread, so the test has to.
  ASSERT_TRUE(g_inbox.WaitFor(1));
  ASSERT_EQ(g_inbox.Deliveries().size(), 1u);
  ExpectCopy(g_inbox.Deliveries()[0], window.Thread());
}

TEST_F(RealWindow, SendToReturnsOnlyAfterTheWindowsThreadHandledTheCopy) {
  OwnWindow window;
  ASSERT_NE(window.Handle(), nullptr);
  message_.SendTo(window.Handle());
  const auto deliveries = g_inbox.Deliveries();  // no waiting: SendTo has returned
  ASSERT_EQ(deliveries.size(), 1u);
  ExpectCopy(deliveries[0], window.Thread());
  EXPECT_NE(deliveries[0].thread, GetCurrentThreadId());
}

TEST_F(RealWindow, ToMainAddressesTheWindowInSingletonAtTheMomentOfTheCall) {
  OwnWindow first;
  OwnWindow second;
  // The window handle is a static shared with other code, so it is put back before the checks,
  // which could leave the test early.
  const HWND saved = Singleton::_hWnd;
  Singleton::_hWnd = first.Handle();
  message_.SendToMain();
  Singleton::_hWnd = second.Handle();
  message_.SendToMain();
  Singleton::_hWnd = saved;
  const auto deliveries = g_inbox.Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  // Had the handle been remembered from the first call, both copies would have arrived on the
  // first window's thread.
  EXPECT_EQ(deliveries[0].thread, first.Thread());
  EXPECT_EQ(deliveries[1].thread, second.Thread());
}

// The parameter chooses the call: true for PostTo, false for SendTo.
class GoneWindow : public RealWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(GoneWindow, ACopyThatReachesNoWindowIsDestroyedBySender) {
  OwnWindow window;
  const HWND gone = window.Handle();
  window.Close();
  ASSERT_FALSE(IsWindow(gone));
  if (GetParam()) {
    message_.PostTo(gone);
  } else {
    message_.SendTo(gone);
  }
  // This shows that nothing was delivered; that the copy was destroyed is checked by the count in
  // TearDown().
  EXPECT_TRUE(g_inbox.Deliveries().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, GoneWindow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "PostTo" : "SendTo"; });

TEST_F(RealWindow, LayerWindowIsMessageOnlyWithALoopOfItsOwnAndSeesOnlyApplicationMessages) {
  OwnWindow reference;
  const HWND window = win32_layer::CreateMessageWindow(&LayerProcedure);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  // The message-only parent is recognised by comparison with a window known to have it.
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetAncestor(reference.Handle(), GA_PARENT))
      << "a child of the message-only parent, as the test's own window";
  const DWORD loop = GetWindowThreadProcessId(window, nullptr);
  EXPECT_NE(loop, GetCurrentThreadId());

  // Sent, not posted, so it is handled before the next message is queued and must be the first
  // delivery.
  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 41, 0), 42);
  message_.PostTo(window);
  ASSERT_TRUE(g_inbox.WaitFor(2));
  win32_layer::DestroyMessageWindow(window);
  EXPECT_FALSE(IsWindow(window));

  // Read after the window is gone, so a creation or destruction message passed on to the procedure
  // would raise the count above 2.
  const auto deliveries = g_inbox.Deliveries();
  ASSERT_EQ(deliveries.size(), 2u) << "no creation or destruction message reaches the host";
  EXPECT_EQ(deliveries[0].message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(deliveries[0].thread, loop);
  ExpectCopy(deliveries[1], loop);
}

TEST_F(RealWindow, DestroyingTheLayerWindowFirstDeliversWhatIsQueuedInOrder) {
  const HWND window = win32_layer::CreateMessageWindow(&LayerProcedure);
  ASSERT_NE(window, nullptr);
  constexpr int kPosted = 20;
  for (int i = 0; i < kPosted; ++i) {
    // The same object is changed and posted again. Each copy must keep the number it had at its
    // own call, 0 to 19.
    message_.number = i;
    message_.PostTo(window);
  }
  win32_layer::DestroyMessageWindow(window);

  // Read without waiting: all 20 must have been handled by the time DestroyMessageWindow returns.
  const auto deliveries = g_inbox.Deliveries();
  ASSERT_EQ(deliveries.size(), static_cast<std::size_t>(kPosted));
  for (int i = 0; i < kPosted; ++i) EXPECT_EQ(deliveries[i].number, i);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
