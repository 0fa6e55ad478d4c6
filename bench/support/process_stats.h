// What the kernel says about this process: resident memory and threads.
#pragma once

#include <cstddef>

namespace bench {

double ResidentMiB();
// The highest resident size since the process started or the last ResetPeakResident.
double PeakResidentMiB();
// Starts a new peak from the current size; false where the kernel does not allow it.
bool ResetPeakResident();
// Threads of this process, the calling one included.
std::size_t LiveThreads();
// Logical processors this process may run on.
std::size_t Cores();
// CPU time of the whole process so far, user and system together, in seconds.
double ProcessCpuSeconds();
// Context switches of the whole process so far: its threads' voluntary ones (a wait) and
// involuntary ones (preempted), together.
double ProcessContextSwitches();

}  // namespace bench
