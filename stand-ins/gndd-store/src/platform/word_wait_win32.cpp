/*
 * Waits and wakes through Windows' own address-wait calls.
 */
#include <windows.h>
// windows.h first.
#include <synchapi.h>

#include "word_wait.h"

namespace gndd_store::platform {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void WaitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept {
  // The word is compared with the by-value parameter, whose address stays good until the call
  // returns; INFINITE means no timeout ends the wait.
  WaitOnAddress(&word, &value, sizeof value, INFINITE);
}

void WakeAll(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressAll(&word); }

void WakeOne(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressSingle(&word); }

}  // namespace gndd_store::platform
