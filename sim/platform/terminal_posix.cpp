/*
 * Turns the first SIGINT into a flag, leaves the second to the default action, and tells terminals
 * from other streams.
 */
#include <unistd.h>

#include <csignal>

#include "platform/terminal.h"

namespace numora_sim {
namespace {

std::atomic<bool>* gInterrupted = nullptr;

extern "C" void OnInterrupt(int) {
  if (gInterrupted != nullptr) gInterrupted->store(true);
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void StopOnInterrupt(std::atomic<bool>& interrupted) {
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  // Set before sigaction installs the handler, so that an early signal already finds the flag.
  gInterrupted = &interrupted;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // the next one gets the default: the process ends
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace numora_sim
