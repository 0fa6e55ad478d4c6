// The platform's thread start, one implementation file per platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace host_framework::native {

// Starts a detached thread with the given stack size; false when the system refuses (or there
// is no memory for the start itself).
bool StartThread(void (*entry)(void*), void* arg, std::size_t stackSize);
// Whether another thread may start while `bound` threads that were started here have not yet
// ended. A thread holds its stack until it has ended, and on Windows one whose worker has
// finished can take a while to get there: under load, Wine's thread exit lags behind the
// starts. There the threads whose handle is not signaled are counted, the ended ones swept
// out first when the bound is reached. Elsewhere a thread's exit is not held up: always true.
bool RoomForThread(std::size_t bound);
// Names the calling thread for debuggers, cut to what the platform allows; never throws.
void NameCurrentThread(const std::string& name) noexcept;
// Waits until the threads started so far have ended, system's thread exit included, so that
// neither the process's end nor a library's unload overtakes one. False on timeout.
bool WaitForThreadsToEnd(std::chrono::milliseconds timeout);

}  // namespace host_framework::native
