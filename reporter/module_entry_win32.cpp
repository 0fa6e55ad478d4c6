// The DLL's entry point. It runs under the loader lock: it only turns off the thread attach
// and detach notifications, which the module has no use for, and reports success. Nothing
// here may wait, lock or start a thread. (In a DLL with static TLS, as every one built with
// this C runtime is, Windows declines the request; the notifications then reach this function
// and are ignored.)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}
