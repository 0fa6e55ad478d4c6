#include <windows.h>

#include "numora/host/utilities.h"
#include "seams.h"

namespace {
// A 32-bit process is on a 64-bit system exactly when it runs under WOW64.
bool SystemIs64() {
  if (sizeof(void*) == 8) return true;
  BOOL underWow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &underWow64) && underWow64;
}
}  // namespace

bool CSystemInfo::is64() {
  if (const auto forced = host_framework::seams::ForcedIs64()) return *forced;
  return SystemIs64();
}
