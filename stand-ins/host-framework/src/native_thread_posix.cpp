#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "native_thread.h"

namespace host_framework::native {

namespace {
struct Start {
  void (*entry)(void*);
  void* arg;
};

void* Trampoline(void* raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.entry(start.arg);
  return nullptr;
}
}  // namespace

bool StartThread(void (*entry)(void*), void* arg, std::size_t stackSize) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, stackSize);

  auto* start = new (std::nothrow) Start{entry, arg};
  if (start == nullptr) {  // out of memory: refused like the thread itself
    pthread_attr_destroy(&attributes);
    return false;
  }
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, &Trampoline, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) delete start;
  return started;
}

bool RoomForThread(std::size_t) { return true; }

void NameCurrentThread(const std::string& name) noexcept {
  char cut[16] = {};  // Linux keeps 16 bytes, the NUL included; no allocation on a new thread
  std::memcpy(cut, name.data(), std::min(name.size(), sizeof cut - 1));
  pthread_setname_np(pthread_self(), cut);
}

// Detached threads cannot be waited for; one that has returned from its entry is not held up
// by the process ending.
bool WaitForThreadsToEnd(std::chrono::milliseconds) { return true; }

}  // namespace host_framework::native
