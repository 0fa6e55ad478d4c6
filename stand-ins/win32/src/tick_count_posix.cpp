/*
 * Reports milliseconds since boot, time spent suspended included: 2 s and 345678901 ns give 2345.
 */
#include <time.h>

#include "numora/host/win32_api.h"

DWORD GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                                static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
  return static_cast<DWORD>(ms);  // wraps like the system's own
}
