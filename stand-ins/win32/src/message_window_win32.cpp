// Message-only windows (no display needed), each created by and looping on a thread of its
// own. Posted messages run on that thread; so do sent ones, as Windows delivers them there.
#include <windows.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "win32_layer/message_window.h"

namespace {

constexpr wchar_t kClassName[] = L"win32_layer.MessageWindow";
// Above this the numbers are the system's registered messages.
constexpr UINT kLastApplicationMessage = 0xBFFF;

struct Window {
  win32_layer::MessageProcedure procedure = nullptr;
  std::thread loop;
};

struct Windows {
  std::mutex mutex;
  std::map<HWND, std::unique_ptr<Window>> live;
};

Windows& AllWindows() {
  static auto* windows = new Windows();
  return *windows;
}

// Posted by DestroyMessageWindow, so it arrives behind everything already queued.
UINT CloseRequest() {
  static const UINT message = RegisterWindowMessageW(L"win32_layer.CloseMessageWindow");
  return message;
}

LRESULT CALLBACK LayerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == CloseRequest()) {
    DestroyWindow(window);
    return 0;
  } else if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  const auto* state = reinterpret_cast<const Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state != nullptr && message >= WM_USER && message <= kLastApplicationMessage) {
    return state->procedure(window, message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&LayerProcedure), &module);
  return module;
}

bool RegisterLayerClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &LayerProcedure;
    windowClass.hInstance = ThisModule();
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// A window belongs to the thread that creates it, so the loop thread creates it.
void RunWindow(Window* state, std::promise<HWND>* created) {
  const HWND window = RegisterLayerClass()
                          ? CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, ThisModule(), state)
                          : nullptr;
  created->set_value(window);
  if (window == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

namespace win32_layer {

HWND CreateMessageWindow(MessageProcedure procedure) {
  if (procedure == nullptr) return nullptr;
  auto state = std::make_unique<Window>();
  state->procedure = procedure;
  std::promise<HWND> created;
  state->loop = std::thread(&RunWindow, state.get(), &created);
  const HWND window = created.get_future().get();
  if (window == nullptr) {
    state->loop.join();
    return nullptr;
  }
  Windows& windows = AllWindows();
  std::lock_guard lock(windows.mutex);
  windows.live[window] = std::move(state);
  return window;
}

void DestroyMessageWindow(HWND window) {
  std::unique_ptr<Window> state;
  {
    Windows& windows = AllWindows();
    std::lock_guard lock(windows.mutex);
    const auto it = windows.live.find(window);
    if (it == windows.live.end()) return;
    state = std::move(it->second);
    windows.live.erase(it);
  }
  // Should the queue be full, the loop still takes a sent request between two posted ones.
  if (!PostMessageW(window, CloseRequest(), 0, 0)) SendMessageW(window, CloseRequest(), 0, 0);
  state->loop.join();
}

}  // namespace win32_layer
