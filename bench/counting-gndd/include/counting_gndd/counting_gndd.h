// A statistics library that keeps nothing: each call counts itself and returns, at once or
// after a fixed wait (a library that blocks, e.g. on a disk), so that benchmarks measure the
// caller rather than the library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace counting_gndd {

// How long EventCount and SendDevInfo take from now on; zero (the default) returns at once.
void SetCallDuration(std::chrono::microseconds duration);

// Calls that have returned since the last Reset.
std::uint64_t EventCounts();
std::uint64_t DevInfos();
void Reset();

// Waits until at least `count` EventCount calls have returned; false on timeout.
bool WaitForEventCounts(std::uint64_t count, std::chrono::milliseconds timeout);

// While on, each call notes how deep into its thread's stack it was entered. Switching it
// on forgets what was seen before.
void SetStackProbe(bool on);
// The deepest entry seen since the probe was switched on, in bytes from the stack's top.
std::size_t DeepestEntry();

}  // namespace counting_gndd
