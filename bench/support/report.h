// Every figure next to the baseline measured in the same run, as a ratio.
//
// A benchmark program declares its comparisons, then hands control to Main, which runs the
// benchmarks, prints the comparisons and, given --markdown_out=FILE, appends them to FILE as
// rows of a Markdown table.
#pragma once

#include <string>

namespace bench {

// A value one benchmark run reported: a counter, or "time" for its time per iteration (ns).
// `run` is the name given to the benchmark, with its arguments ("name/8/1000") and, for
// repeated benchmarks, the aggregate ("name_median").
struct Metric {
  std::string run;
  std::string counter = "time";
};

enum class Goal {
  kNone,
  kFigureAtMost,      // figure <= value
  kRatioAtMost,       // figure / baseline <= value
  kRatioAtLeast,      // figure / baseline >= value
  kDifferenceAtMost,  // figure - baseline <= value
};

struct Target {
  Goal goal = Goal::kNone;
  double value = 0;
};

// How values are shown: "ns" (switching to µs and ms), "/s", "MiB", "KiB" or "" (a count).
struct Comparison {
  std::string what;
  Metric figure;
  std::string baselineName;
  Metric baseline;
  std::string unit;
  Target target;
  std::string limit;  // what bounds the figure, one sentence
};

void AddComparison(Comparison comparison);

int Main(int argc, char** argv);

}  // namespace bench
