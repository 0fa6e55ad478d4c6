// Per-call times, kept so that medians and tails can be reported, not only means.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Nanoseconds(Clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count();
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class Samples {
 public:
  // Reserving up front keeps the recording itself from allocating while timing.
  explicit Samples(std::size_t expected) { values_.reserve(expected); }

  void Add(double nanoseconds) { values_.push_back(nanoseconds); }
  // `percent` in [0, 100]; 0 without samples.
  double Percentile(double percent) const;

 private:
  std::vector<double> values_;
};

}  // namespace bench
