// Windows as a loop thread and a queue: posted messages run on the loop, sent ones on the
// sender's thread.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "numora/host/win32_api.h"
#include "win32_layer/message_window.h"

namespace {

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// `mutex` guards `queue` and `closing`. `procedure` is set before the loop thread starts and stays
// unchanged, so the loop reads it without the lock.
struct Window {
  win32_layer::MessageProcedure procedure = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Posted> queue;
  bool closing = false;
  std::thread loop;
};

struct Windows {
  std::mutex mutex;
  std::set<Window*> live;
};

Windows& AllWindows() {
  static auto* windows = new Windows();
  return *windows;
}

HWND AsHandle(Window* window) { return reinterpret_cast<HWND>(window); }

void RunLoop(Window* window) {
  std::unique_lock lock(window->mutex);
  for (;;) {
    window->wake.wait(lock, [&] { return window->closing || !window->queue.empty(); });
    // Closing alone does not end the loop: with three messages still queued, it delivers all three
    // before it returns here.
    if (window->queue.empty()) return;  // closing and drained
    const Posted posted = window->queue.front();
    window->queue.pop_front();
    // The procedure runs unlocked so that it can post to its own window; PostMessageW takes this
    // same non-recursive mutex.
    lock.unlock();
    window->procedure(AsHandle(window), posted.message, posted.wParam, posted.lParam);
    lock.lock();
  }
}

// Runs `f` on the window while it is registered as live.
template <class F>
bool WithLiveWindow(HWND handle, F&& f) {
  // The registry lock is held while `f` runs, so DestroyMessageWindow cannot delete the window
  // meanwhile. `f` must not call anything that takes this lock again.
  Windows& windows = AllWindows();
  std::lock_guard lock(windows.mutex);
  // Until it is found in `live`, the pointer is only compared, so a stale handle is not
  // dereferenced.
  auto* window = reinterpret_cast<Window*>(handle);
  if (windows.live.count(window) == 0) return false;
  f(*window);
  return true;
}

}  // namespace

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return WithLiveWindow(handle, [&](Window& window) {
    std::lock_guard lock(window.mutex);
    window.queue.push_back({message, wParam, lParam});
    window.wake.notify_one();
  });
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  win32_layer::MessageProcedure procedure = nullptr;
  // Only the pointer is fetched under the lock. The call comes after its release, so the procedure
  // may post or send in turn, and it can overlap a posted message running on the loop.
  if (!WithLiveWindow(handle, [&](Window& window) { procedure = window.procedure; })) return 0;
  return procedure(handle, message, wParam, lParam);
}

BOOL IsWindow(HWND handle) {
  return WithLiveWindow(handle, [](Window&) {});
}

namespace win32_layer {

HWND CreateMessageWindow(MessageProcedure procedure) {
  if (procedure == nullptr) return nullptr;
  auto window = std::make_unique<Window>();
  window->procedure = procedure;
  window->loop = std::thread(&RunLoop, window.get());
  Windows& windows = AllWindows();
  std::lock_guard lock(windows.mutex);
  windows.live.insert(window.get());
  return AsHandle(window.release());
}

void DestroyMessageWindow(HWND handle) {
  auto* window = reinterpret_cast<Window*>(handle);
  {
    Windows& windows = AllWindows();
    std::lock_guard lock(windows.mutex);
    // Erasing first turns away new posts and lets just one of several callers go on to destroy the
    // window.
    if (windows.live.erase(window) == 0) return;
  }
  {
    std::lock_guard lock(window->mutex);
    window->closing = true;
    window->wake.notify_one();
  }
  // The loop uses the window's mutex and queue until it returns, so the join must come before the
  // delete.
  window->loop.join();
  delete window;
}

}  // namespace win32_layer
