#include <windows.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "native_thread.h"
#include "numora/host/utilities.h"

namespace host_framework::native {

namespace {
struct Start {
  void (*entry)(void*);
  void* arg;
};

// i686 g++ does not turn a lambda into a WINAPI routine, hence a named one.
DWORD WINAPI Trampoline(LPVOID raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.entry(start.arg);
  return 0;
}

// Handles of the threads started and not yet seen to have ended, so that waiters can tell
// when a thread is truly gone.
struct StartedThreads {
  std::mutex mutex;
  std::vector<HANDLE> handles;
  std::size_t sweepAt = 64;  // each look at a handle asks the system: sweep only now and then
};

StartedThreads& Started() {
  static auto* started = new StartedThreads();
  return *started;
}

bool HasEnded(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// Lets go of the kept threads that have ended; under the list's lock.
void SweepEnded(StartedThreads& started) {
  std::erase_if(started.handles, [](HANDLE kept) {
    if (!HasEnded(kept)) return false;
    CloseHandle(kept);
    return true;
  });
  started.sweepAt = std::max<std::size_t>(64, 2 * started.handles.size());
}

// Keeps `thread`. Once the list has doubled since the last sweep, lets go of the threads
// that have ended, so it stays as long as the threads alive at once, at a constant cost a start.
void Keep(HANDLE thread) {
  StartedThreads& started = Started();
  std::lock_guard lock(started.mutex);
  if (started.handles.size() >= started.sweepAt) SweepEnded(started);
  try {
    started.handles.push_back(thread);
  } catch (...) {
    CloseHandle(thread);  // untracked then: waiters cannot see this one end
  }
}

// Copies of the kept handles, which stay valid while the list lets go of its own.
std::vector<HANDLE> DuplicateKept() {
  StartedThreads& started = Started();
  std::lock_guard lock(started.mutex);
  std::vector<HANDLE> copies;
  const HANDLE process = GetCurrentProcess();
  for (const HANDLE kept : started.handles) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process, kept, process, &copy, SYNCHRONIZE, FALSE, 0)) {
      copies.push_back(copy);
    }
  }
  return copies;
}

using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Present from Windows 10 1607 on; older systems keep no thread names.
SetThreadDescriptionCall FindSetThreadDescription() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  const FARPROC found = GetProcAddress(kernel, "SetThreadDescription");
  return reinterpret_cast<SetThreadDescriptionCall>(reinterpret_cast<void (*)()>(found));
}
}  // namespace

bool StartThread(void (*entry)(void*), void* arg, std::size_t stackSize) {
  auto* start = new (std::nothrow) Start{entry, arg};
  if (start == nullptr) return false;  // out of memory: refused like the thread itself
  // The size is the stack's reservation, not its first commit: with the executable's default
  // reservation a 32-bit process runs out of address space after a few hundred threads.
  const HANDLE thread = CreateThread(nullptr, stackSize, &Trampoline, start,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {  // failure is NULL here, not INVALID_HANDLE_VALUE
    delete start;
    return false;
  }
  Keep(thread);  // nobody joins; the handle only tells waiters when the thread has ended
  return true;
}

bool RoomForThread(std::size_t bound) {
  StartedThreads& started = Started();
  std::lock_guard lock(started.mutex);
  if (started.handles.size() < bound) return true;
  SweepEnded(started);
  return started.handles.size() < bound;
}

void NameCurrentThread(const std::string& name) noexcept {
  static const SetThreadDescriptionCall setDescription = FindSetThreadDescription();
  if (setDescription == nullptr) return;
  try {
    const WideString wide = CCodeOperation::UTF_8ToUnicode(name);
    setDescription(GetCurrentThread(), wide.c_str());
  } catch (...) {
    // Out of memory: the thread goes unnamed, its worker runs all the same.
  }
}

bool WaitForThreadsToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = true;
  for (const HANDLE thread : DuplicateKept()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    ended = WaitForSingleObject(thread, wait) == WAIT_OBJECT_0 && ended;
    CloseHandle(thread);
  }
  return ended;
}

}  // namespace host_framework::native
