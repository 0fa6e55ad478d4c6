/*
 * Reads this process's memory, threads, processors, CPU time and context switches from /proc, the
 * affinity mask and getrusage, asking the kernel anew on each call.
 */
#include "support/process_stats.h"

#include <sched.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench {
namespace {

// A "Name:   value kB" line of /proc/self/status; 0 when absent.
double StatusValue(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow at once, or a name would also match a longer one that begins with it.
    // std::stod skips the blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048.
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
        line[name.size()] == ':') {
      return std::stod(line.substr(name.size() + 1));
    }
  }
  return 0;
}

}  // namespace

double ResidentMiB() { return StatusValue("VmRSS") / 1024.0; }
double PeakResidentMiB() { return StatusValue("VmHWM") / 1024.0; }

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";  // resets the peak resident size to the current one
  // Without the flush the text could still sit in the buffer, and a refused write would not yet
  // show in the stream's state.
  clear.flush();
  return static_cast<bool>(clear);
}

std::size_t LiveThreads() { return static_cast<std::size_t>(StatusValue("Threads")); }

std::size_t Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

}  // namespace bench

namespace bench {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // 2 s and 500000 µs give 2.5.
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw) + static_cast<double>(usage.ru_nivcsw);
}

}  // namespace bench
