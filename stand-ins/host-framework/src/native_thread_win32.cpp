#include <windows.h>

#include "host/utilities.h"
#include "native_thread.h"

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
  auto* start = new Start{entry, arg};
  // The size is the stack's reservation, not its first commit: with the executable's default
  // reservation a 32-bit process runs out of address space after a few hundred threads.
  const HANDLE thread = CreateThread(nullptr, stackSize, &Trampoline, start,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {  // failure is NULL here, not INVALID_HANDLE_VALUE
    delete start;
    return false;
  }
  CloseHandle(thread);  // detached: nobody waits on the handle
  return true;
}

void NameCurrentThread(const std::string& name) {
  static const SetThreadDescriptionCall setDescription = FindSetThreadDescription();
  if (setDescription == nullptr) return;
  const std::u16string wide = CCodeOperation::UTF_8ToUnicode(name);
  setDescription(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

}  // namespace host_framework::native
