#include <windows.h>

#include <atomic>

#include "host_framework/machine.h"
#include "numora/host/utilities.h"

namespace {
// -1: ask the system; 0 or 1: a test's answer.
std::atomic<int> g_is64Override{-1};

// A 32-bit process is on a 64-bit system exactly when it runs under WOW64.
bool SystemIs64() {
  if (sizeof(void*) == 8) return true;
  BOOL underWow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &underWow64) && underWow64;
}
}  // namespace

bool CSystemInfo::is64() {
  const int forced = g_is64Override.load();
  return forced >= 0 ? forced == 1 : SystemIs64();
}

namespace host_framework {
void SetIs64ForTesting(std::optional<bool> is64) {
  g_is64Override.store(is64.has_value() ? (*is64 ? 1 : 0) : -1);
}
}  // namespace host_framework
