#include <sys/utsname.h>

#include <atomic>
#include <cstring>

#include "host_framework/machine.h"
#include "numora/host/utilities.h"

namespace {
// -1: ask the machine; 0 or 1: a test's answer.
std::atomic<int> g_is64Override{-1};

bool MachineIs64() {
  if (sizeof(void*) == 8) return true;
  utsname name{};
  if (uname(&name) != 0) return false;
  return std::strcmp(name.machine, "x86_64") == 0 || std::strcmp(name.machine, "aarch64") == 0;
}
}  // namespace

bool CSystemInfo::is64() {
  const int forced = g_is64Override.load();
  return forced >= 0 ? forced == 1 : MachineIs64();
}

namespace host_framework {
void SetIs64ForTesting(std::optional<bool> is64) {
  g_is64Override.store(is64.has_value() ? (*is64 ? 1 : 0) : -1);
}
}  // namespace host_framework
