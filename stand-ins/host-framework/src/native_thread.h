// The platform's thread start, one implementation file per platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace host_framework::native {

// Starts a detached thread with the given stack size; false when the system refuses (or there
// is no memory for the start itself).
bool StartThread(void (*entry)(void*), void* arg, std::size_t stackSize);
// Names the calling thread for debuggers, cut to what the platform allows; never throws.
void NameCurrentThread(const std::string& name) noexcept;
// Waits until the threads started so far have ended, system's thread exit included, so that
// neither the process's end nor a library's unload overtakes one. False on timeout.
bool WaitForThreadsToEnd(std::chrono::milliseconds timeout);

}  // namespace host_framework::native
