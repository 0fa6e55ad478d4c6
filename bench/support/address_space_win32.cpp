/*
 * Walks the process's address space region by region to total what is taken, then counts its
 * threads from a snapshot.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <algorithm>

#include "support/address_space.h"

namespace bench {

AddressSpace SampleAddressSpace() {
  AddressSpace space;
  constexpr double kMiB = 1024.0 * 1024.0;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const auto* address = static_cast<const char*>(system.lpMinimumApplicationAddress);
  const auto* end = static_cast<const char*>(system.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (address < end && VirtualQuery(address, &region, sizeof region) == sizeof region) {
    const double size = static_cast<double>(region.RegionSize) / kMiB;
    if (region.State == MEM_FREE) {
      space.largestFreeMiB = std::max(space.largestFreeMiB, size);
    } else {
      space.usedMiB += size;
      if (region.State == MEM_COMMIT) space.committedMiB += size;
    }
    // The next query starts where this region ends; the walk stops at the highest application
    // address or at the first query that fails.
    address = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
  }

  // A thread snapshot covers the whole system, hence the owner check below. If it cannot be taken,
  // threads stays 0.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry;
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      space.threads += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    CloseHandle(snapshot);
  }
  return space;
}

}  // namespace bench
