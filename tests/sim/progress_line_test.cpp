// The burst's progress line: percentage, rate and time left.
#include "report/progress_line.h"

#include <gtest/gtest.h>

using namespace numora_sim;
using std::chrono::duration;

namespace {

TEST(ProgressLine, SaysHowFarHowFastAndHowLongStill) {
  // In the first case 12000 of 20000 is 60%, 12000 / 1.5 s is 8000 events/s, and the 8000 still to
  // come take 1 s. The third shows 0.1% as 0% and turns 999000 / 1000 = 999 s into 16 min 39 s. A
  // rate of zero gives "?" for the time left.
  const struct {
    BurstProgress progress;
    const char* text;
  } cases[] = {
      {{20000, 20000, 12000, 35, duration<double>(1.5)},
       "   60% delivered (12000/20000), 8000 events/s, 1 s left; fired 20000, 35 workers running"},
      {{100, 3, 0, 1, duration<double>(0.2)},
       "    0% delivered (0/100), 0 events/s, ? left; fired 3, 1 worker running"},
      {{1000000, 1000000, 1000, 8, duration<double>(1.0)},
       "    0% delivered (1000/1000000), 1000 events/s, 16 min 39 s left; fired 1000000, 8 workers "
       "running"},
      {{400, 400, 400, 0, duration<double>(0.5)},
       "  100% delivered (400/400), 800 events/s, 0 s left; fired 400, 0 workers running"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.progress), c.text);
}

}  // namespace
