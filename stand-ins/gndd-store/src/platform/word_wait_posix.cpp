/*
 * Waits and wakes through the C++ library's own atomic wait and notify calls.
 */
#include "word_wait.h"

namespace gndd_store::platform {

void WaitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept {
  word.wait(value);
}

void WakeAll(std::atomic<std::uint32_t>& word) noexcept { word.notify_all(); }

}  // namespace gndd_store::platform
