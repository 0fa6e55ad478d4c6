/*
 * Tells whether the machine is 64-bit, a forced answer going first.
 */
#include <sys/utsname.h>

#include <cstring>

#include "numora/host/utilities.h"
#include "seams.h"

namespace {
bool MachineIs64() {
  // A 64-bit process settles it; only a 32-bit one has to ask uname.
  if (sizeof(void*) == 8) return true;
  utsname name{};
  if (uname(&name) != 0) return false;
  return std::strcmp(name.machine, "x86_64") == 0 || std::strcmp(name.machine, "aarch64") == 0;
}
}  // namespace

bool CSystemInfo::is64() {
  if (const auto forced = host_framework::seams::ForcedIs64()) return *forced;
  return MachineIs64();
}
