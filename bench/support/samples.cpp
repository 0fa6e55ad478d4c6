/*
 * Picks percentiles by nearest rank from a copy, so recorded samples keep their order.
 */
#include "support/samples.h"

#include <algorithm>
#include <cmath>

namespace bench {

double Samples::Percentile(double percent) const {
  if (values_.empty()) return 0;
  std::vector<double> sorted = values_;
  // With 20,000 samples, percent 99 gives lround(19799.01), index 19799.
  const auto rank = static_cast<std::size_t>(
      std::lround(percent / 100.0 * static_cast<double>(sorted.size() - 1)));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank),
                   sorted.end());
  return sorted[rank];
}

}  // namespace bench
