/*
 * Runs the benchmarks with the usual console output, then sets chosen figures against their
 * baselines in a table and, on request, appends them to a Markdown file. Comparisons must be added
 * before Main builds the rows. CollectingReporter keeps the values during the run, Rows looks them
 * up and turns them into text, and Print and AppendMarkdown both work from those rows. A missed
 * target is marked in the text and does not change the exit code.
 */
#include "support/report.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace bench {
namespace {

// A local static is built on first use, so AddComparison also works from another file's static
// initialiser.
std::vector<Comparison>& Comparisons() {
  static std::vector<Comparison> comparisons;
  return comparisons;
}

// Function "Send" with args "8" and aggregate "median" gives "Send/8_median", the form Metric::run
// must have. Runs with equal keys overwrite each other in runs_, so the last one reported stays.
std::string RunKey(const benchmark::BenchmarkReporter::Run& run) {
  std::string key = run.run_name.function_name;
  if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
  if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
    key += "_" + run.aggregate_name;
  }
  return key;
}

// The console reporter, keeping every run for the comparisons.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A failed run stores no values, so Value finds nothing and Rows leaves the comparison out.
      if (run.error_occurred) continue;
      std::map<std::string, double> values;
      for (const auto& [name, counter] : run.counters) values[name] = counter.value;
      // The multiplier is units per second: 1e3 for milliseconds gives toNs 1e6, and 2.5 ms is
      // kept as 2500000. Times are thus comparable whatever unit each benchmark reports in.
      const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      values["time"] = run.GetAdjustedRealTime() * toNs;
      runs_[RunKey(run)] = std::move(values);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::optional<double> Value(const Metric& metric) const {
    const auto run = runs_.find(metric.run);
    if (run == runs_.end()) return std::nullopt;
    const auto value = run->second.find(metric.counter);
    if (value == run->second.end()) return std::nullopt;
    return value->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> runs_;
};

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Three significant digits are as many as a shared machine gives.
std::string Number(double value) {
  // 123.4 gives "123", 12.34 gives "12.3" and 1.234 gives "1.23". Whole numbers go without
  // decimals, so 5 gives "5".
  const double magnitude = std::fabs(value);
  if (magnitude >= 100 || value == std::floor(value)) return Printf("%.0f", value);
  if (magnitude >= 10) return Printf("%.1f", value);
  return Printf("%.2f", value);
}

std::string Show(double value, const std::string& unit) {
  // Microseconds start only at 10000 ns: 2500 stays "2500 ns", while 12340 becomes "12.3 µs".
  if (unit == "ns") {
    if (std::fabs(value) >= 1e6) return Number(value / 1e6) + " ms";
    if (std::fabs(value) >= 1e4) return Number(value / 1e3) + " µs";
    return Number(value) + " ns";
  }
  if (unit == "/s") {
    if (value >= 1e6) return Number(value / 1e6) + "M/s";
    if (value >= 1e3) return Number(value / 1e3) + "k/s";
    return Number(value) + "/s";
  }
  if (unit.empty()) return Number(value);
  return Number(value) + " " + unit;
}

std::string ShowTarget(const Target& target, const std::string& unit) {
  switch (target.goal) {
    case Goal::kNone:
      return "—";
    case Goal::kFigureAtMost:
      return "≤ " + Show(target.value, unit);
    case Goal::kRatioAtMost:
      return "ratio ≤ " + Number(target.value) + "×";
    case Goal::kRatioAtLeast:
      return "ratio ≥ " + Number(target.value) + "×";
    case Goal::kDifferenceAtMost:
      return "≤ baseline + " + Show(target.value, unit);
  }
  return "—";
}

// Empty means no verdict: there is no target, or a ratio is asked for and the baseline is 0. A
// figure of 120 against 100 has ratio 1.2 and meets an at-most target of 1.25.
std::optional<bool> Met(const Target& target, double figure, double baseline) {
  const bool ratioKnown = baseline != 0;
  switch (target.goal) {
    case Goal::kNone:
      return std::nullopt;
    case Goal::kFigureAtMost:
      return figure <= target.value;
    case Goal::kRatioAtMost:
      return ratioKnown ? std::optional(figure / baseline <= target.value) : std::nullopt;
    case Goal::kRatioAtLeast:
      return ratioKnown ? std::optional(figure / baseline >= target.value) : std::nullopt;
    case Goal::kDifferenceAtMost:
      return figure - baseline <= target.value;
  }
  return std::nullopt;
}

// Cells in Markdown column order: what, figure, baseline's name, baseline, ratio, target, limit.
// Print picks them by index, so a change of order must be made there too.
struct Row {
  std::string cells[7];
};

std::vector<Row> Rows(const CollectingReporter& reporter) {
  std::vector<Row> rows;
  for (const Comparison& c : Comparisons()) {
    const auto figure = reporter.Value(c.figure);
    const auto baseline = reporter.Value(c.baseline);
    if (!figure || !baseline) continue;  // filtered out, or the run failed
    const std::string ratio = *baseline != 0 ? Number(*figure / *baseline) + "×" : std::string("—");
    const auto met = Met(c.target, *figure, *baseline);
    std::string target = ShowTarget(c.target, c.unit);
    if (met) target += *met ? " (met)" : " (**missed**)";
    rows.push_back({{c.what, Show(*figure, c.unit), c.baselineName, Show(*baseline, c.unit), ratio,
                     target, c.limit}});
  }
  return rows;
}

void Print(const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::printf("\n%-58s %12s   %12s %8s  %s\n", "figure", "value", "baseline", "ratio", "target");
  for (const Row& row : rows) {
    // The baseline's name, cell 2, gets a line of its own; the limit, cell 6, appears only in the
    // Markdown.
    std::printf("%-58s %12s   %12s %8s  %s\n      baseline: %s\n", row.cells[0].c_str(),
                row.cells[1].c_str(), row.cells[3].c_str(), row.cells[4].c_str(),
                row.cells[5].c_str(), row.cells[2].c_str());
  }
}

std::string Cell(std::string text) {
  // The search resumes two characters on, past the backslash and the bar just written; otherwise
  // it would find the same bar for ever. "a|b" becomes "a\|b".
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) {
    text.replace(at, 1, "\\|");
  }
  return text;
}

bool AppendMarkdown(const std::string& path, const std::vector<Row>& rows) {
  // Rows are added after whatever the file already holds, and no header row is written.
  std::ofstream out(path, std::ios::app);
  for (const Row& row : rows) {
    out << '|';
    for (const std::string& cell : row.cells) out << ' ' << Cell(cell) << " |";
    out << '\n';
  }
  return static_cast<bool>(out);
}

// Takes --markdown_out=FILE out of the arguments.
std::string TakeMarkdownOut(int& argc, char** argv) {
  constexpr const char kFlag[] = "--markdown_out=";
  std::string path;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // sizeof counts the closing zero, so one is taken off to compare, and skip, just the flag's
    // own characters. If the flag is given twice, the last one wins.
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      path = argv[i] + sizeof kFlag - 1;
    } else {
      // Closes the gaps in place; kept is never above i, so no argument is overwritten before it
      // is read.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return path;
}

}  // namespace

void AddComparison(Comparison comparison) { Comparisons().push_back(std::move(comparison)); }

int Main(int argc, char** argv) {
  // Taken out first, as ReportUnrecognizedArguments would otherwise reject the flag and end the
  // program.
  const std::string markdownOut = TakeMarkdownOut(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::vector<Row> rows = Rows(reporter);
  Print(rows);
  if (!markdownOut.empty() && !AppendMarkdown(markdownOut, rows)) {
    std::fprintf(stderr, "could not write %s\n", markdownOut.c_str());
    return 1;
  }
  return 0;
}

}  // namespace bench
