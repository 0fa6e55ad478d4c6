// The text of a burst's progress line: how far, how fast, and how long it will still take.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace numora_sim {

struct BurstProgress {
  std::size_t total = 0;
  std::size_t fired = 0;      // handed to the module
  std::size_t delivered = 0;  // of them, no longer in a worker
  std::size_t workers = 0;    // workers still running
  std::chrono::duration<double> elapsed{0};
};

// "  60% delivered (12000/20000), 8123 events/s, 1 s left; fired 20000, 35 workers running";
// the time left is "?" until something was delivered.
std::string ProgressText(const BurstProgress& progress);

}  // namespace numora_sim
