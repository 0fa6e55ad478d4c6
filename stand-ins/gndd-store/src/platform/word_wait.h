// Sleeping until a word changes, and waking its sleepers: std::atomic's wait and notify_all
// where they are sound (futexes on Linux), the system's WaitOnAddress and WakeByAddressAll
// on Windows, where the C++ library of the cross build can lose a wake-up and leave a
// waiter asleep for good.
#pragma once

#include <atomic>
#include <cstdint>

namespace gndd_store::platform {

// Returns once `word` may no longer hold `value` (it can return early; callers check).
void WaitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept;
// Wakes every thread sleeping in WaitWhileEqual on `word`.
void WakeAll(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace gndd_store::platform
