// How much stack a call takes: it runs on a fresh thread whose unused stack is painted
// first, and the deepest overwritten byte is found afterwards.
#pragma once

#include <cstddef>

namespace bench {

// Bytes of the thread's stack in use at the deepest point of `call(arg)`, this helper's own
// frame included; 0 if no thread could be started.
std::size_t StackUsedBy(std::size_t stackBytes, void (*call)(void*), void* arg);

}  // namespace bench
