// The seams answered by the system, for the framework that hosts link.
#include <thread>

#include "host_framework/workers.h"
#include "native_thread.h"
#include "seams.h"

namespace host_framework::seams {

bool StartThread(void (*entry)(void*), void* arg) {
  return native::StartThread(entry, arg, WorkerStackSize());
}

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

void WaitBeforeRetry(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

std::optional<bool> ForcedIs64() { return std::nullopt; }

}  // namespace host_framework::seams
