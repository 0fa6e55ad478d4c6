/*
 * Measures stack depth by filling a new thread's free stack with a known byte, running the call
 * there, then scanning up from the lowest address for the first changed byte. The job record
 * carries the call in and the result out.
 */
#include "support/stack_paint.h"

#include <pthread.h>

#include <cstdint>

namespace bench {
namespace {

struct Job {
  void (*call)(void*);
  void* arg;
  std::size_t used = 0;
};

constexpr unsigned char kPaint = 0xA5;
constexpr std::size_t kMargin = 4096;  // left unpainted below this frame, for the loop itself

void* Painted(void* raw) {
  auto* job = static_cast<Job*>(raw);
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  void* base = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attributes, &base, &size);
  pthread_attr_destroy(&attributes);

  // Stacks grow down: everything from the lowest address to just below this frame is free.
  auto* low = static_cast<volatile unsigned char*>(base);
  // Its address marks roughly where this frame lies; what is below it, less the margin, can be
  // painted.
  const unsigned char here = 0;
  const std::size_t paintable = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(&here) -
                                                         reinterpret_cast<std::uintptr_t>(base)) -
                                kMargin;
  // The volatile pointer keeps the compiler from dropping these writes as dead stores.
  for (std::size_t i = 0; i < paintable; ++i) low[i] = kPaint;

  job->call(job->arg);

  std::size_t untouched = 0;
  while (untouched < paintable && low[untouched] == kPaint) ++untouched;
  // With a 65,536-byte stack and 60,000 bytes still painted, this gives 5,536.
  job->used = size - untouched;
  return nullptr;
}

}  // namespace

std::size_t StackUsedBy(std::size_t stackBytes, void (*call)(void*), void* arg) {
  Job job{call, arg};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, &Painted, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return 0;
  // The job lives in this frame, so the thread must finish before its result is read and the frame
  // ends.
  pthread_join(thread, nullptr);
  return job.used;
}

}  // namespace bench
