/*
 * Formats one progress line from a snapshot of the burst's counters, estimating the time left from
 * the average rate since the start.
 */
#include "report/progress_line.h"

#include <cmath>
#include <cstdio>

namespace numora_sim {
namespace {

std::string Left(double seconds) {
  char text[32];
  if (seconds < 60) {
    // Rounds up, so a remainder of 0.2 s shows as "1 s" and not as "0 s".
    std::snprintf(text, sizeof text, "%.0f s", std::ceil(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%.0f min %02.0f s", std::floor(seconds / 60),
                  std::fmod(std::ceil(seconds), 60.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  }
  return text;
}

}  // namespace

std::string ProgressText(const BurstProgress& p) {
  const double seconds = p.elapsed.count();
  const double rate = seconds > 0 ? static_cast<double>(p.delivered) / seconds : 0;
  // An empty burst counts as complete, which also avoids dividing by zero. The cast truncates, so
  // 199 of 200 shows 99%.
  const unsigned percent = p.total == 0
                               ? 100u
                               : static_cast<unsigned>(static_cast<double>(p.delivered) * 100.0 /
                                                       static_cast<double>(p.total));
  const std::size_t rest = p.total > p.delivered ? p.total - p.delivered : 0;
  // With 12000 of 20000 delivered in 1.5 s, the rate is 8000 per second and the other 8000 need 1
  // s. A zero rate never reaches the division.
  const std::string left = rest == 0  ? "0 s"
                           : rate > 0 ? Left(static_cast<double>(rest) / rate)
                                      : "?";
  char text[160];
  std::snprintf(text, sizeof text,
                "  %3u%% delivered (%zu/%zu), %.0f events/s, %s left; fired %zu, %zu %s running",
                percent, p.delivered, p.total, rate, left.c_str(), p.fired, p.workers,
                p.workers == 1 ? "worker" : "workers");
  return text;
}

}  // namespace numora_sim
