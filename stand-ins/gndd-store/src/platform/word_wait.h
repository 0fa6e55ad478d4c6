// Sleeping until a word changes, and waking its sleepers, with the system's own calls: the
// futex on Linux (not std::atomic's wait, which spins and yields before it sleeps), and
// WaitOnAddress and WakeByAddressAll on Windows, where the C++ library of the cross build
// can lose a wake-up and leave a waiter asleep for good.
#pragma once

#include <atomic>
#include <cstdint>

namespace gndd_store::platform {

// Returns once `word` may no longer hold `value` (it can return early; callers check).
void WaitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept;
// Wakes every thread sleeping in WaitWhileEqual on `word`.
void WakeAll(std::atomic<std::uint32_t>& word) noexcept;
// Wakes one of them, if any sleeps.
void WakeOne(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace gndd_store::platform
