// The simulator's load mode end to end: `numora-sim --burst 1000000 --threads 16` (a process
// of its own, into its own store), against the floor of a thread per event: 16 host threads
// starting a detached thread with the worker's stack for each event, which does nothing.
// The two alternate for a few rounds; each figure is the median of its rounds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "host_framework/workers.h"
#include "support/burst.h"
#include "support/report.h"

namespace {

// The default for NUMORA_BENCH_BURST_EVENTS; the titles in Compare() state this number as fixed
// text.
constexpr std::uint64_t kDefaultEvents = 1000000;
// Given to both the floor's burst and the simulator's command line, so that the two sides send
// from equally many threads.
constexpr int kHostThreads = 16;
constexpr std::size_t kLiveCap = 1024;  // as the module's senders pause at
constexpr int kDefaultRounds = 3;

// An unset variable gives the default. A set one is read as a decimal number, and text that
// doesn't begin with one gives 0, not the default.
std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : otherwise;
}

// Takes its argument by value because it sorts it; the caller's list keeps the order of the
// rounds. An even count gives the mean of the middle two, so 1, 2, 3, 10 gives 2.5, and an empty
// list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One run of the simulator's burst; its delivered events/s, or 0 when it failed.
double SimulatorBurst(std::uint64_t events, std::uint64_t& transactions) {
  // The process ID keeps two benchmark processes running at once out of each other's directory.
  const std::filesystem::path runs =
      std::filesystem::temp_directory_path() / ("numora-bench-sim-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runs);
  // Standard error is dropped so that the pipe carries the JSON report and no messages.
  const std::string command = std::string(NUMORA_SIM_PATH) + " --burst " + std::to_string(events) +
                              " --threads " + std::to_string(kHostThreads) + " --json --runs-dir " +
                              runs.string() + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads to the end of the stream, so a report longer than the buffer arrives in pieces and is
    // put together whole.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
    // pclose waits for the simulator and returns its status. A failed exit discards whatever was
    // printed, so a partial report can't pass for a result.
    if (::pclose(pipe) != 0) output.clear();
  }
  std::error_code ignored;
  // Done after pclose, when the simulator no longer writes there. The error_code form keeps a
  // failed removal from throwing and losing the measurement.
  std::filesystem::remove_all(runs, ignored);
  // With exceptions off, empty or broken text parses to a discarded value, which is not an object.
  // A pipe that didn't open, a failed exit and bad JSON thus all end in the same return of 0.
  const auto report = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  // A report without "exact" counts as failed. On this path transactions is left untouched, which
  // is why the caller sets it to 0 beforehand.
  if (!report.is_object() || !report.value("exact", false)) return 0;
  transactions = report.value("transactions", std::uint64_t{0});
  return report.value("delivered_per_second", 0.0);
}

// The framework runs one iteration and the rounds are looped inside it, so floor and simulator
// alternate and a slow spell of the machine falls on both.
void Rounds(benchmark::State& state) {
  const std::uint64_t events = EnvNumber("NUMORA_BENCH_BURST_EVENTS", kDefaultEvents);
  const auto rounds = static_cast<int>(EnvNumber("NUMORA_BENCH_BURST_ROUNDS", kDefaultRounds));
  std::vector<double> floor, simulator, ratio, rowsPerCommit;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      bench::BareThreadPath nothing(host_framework::WorkerStackSize(), /*callLibrary=*/false);
      const bench::BurstResult bare =
          bench::RunBurst(nothing, {kHostThreads, events, kLiveCap, nullptr});
      // A failure is remembered and the rounds go on, so their lines are still printed; the error
      // is raised once, at the end.
      failed = failed || !bare.completed;
      const double floorRate = static_cast<double>(events) / bare.seconds;
      std::uint64_t transactions = 0;
      const double simRate = SimulatorBurst(events, transactions);
      failed = failed || simRate == 0;
      floor.push_back(floorRate);
      simulator.push_back(simRate);
      ratio.push_back(simRate / floorRate);
      // A failed run leaves transactions at 0, and skipping it avoids a division by zero. As an
      // example, 1,000,000 events in 20,000 transactions are 50 rows a commit.
      if (transactions > 0) {
        rowsPerCommit.push_back(static_cast<double>(events) / static_cast<double>(transactions));
      }
      std::fprintf(stderr,
                   "round %d: floor %.0f events/s, simulator %.0f events/s (%.2fx), %.1f rows "
                   "a commit\n",
                   round + 1, floorRate, simRate, simRate / floorRate,
                   rowsPerCommit.empty() ? 0.0 : rowsPerCommit.back());
    }
    // Manual time needs a value for the iteration; the results are in the counters, so a constant
    // serves.
    state.SetIterationTime(1);
  }
  state.counters["floor_per_s"] = Median(floor);
  state.counters["simulator_per_s"] = Median(simulator);
  state.counters["rows_per_commit"] = Median(rowsPerCommit);
  // A constant base for the rows-per-commit comparison, which takes its baseline from a counter
  // like the others.
  state.counters["one"] = 1;
  // The median of the rounds' own ratios, which can differ from the ratio of the two medians in
  // the counters: each ratio pairs two runs made one after the other.
  std::fprintf(stderr, "median of %d rounds: simulator/floor %.2f\n", rounds, Median(ratio));
  if (failed) state.SkipWithError("a burst did not deliver every event");
}

BENCHMARK(Rounds)->Name("sim_burst/rounds")->UseManualTime()->Iterations(1);

void Compare() {
  bench::AddComparison({"numora-sim --burst 1000000 --threads 16: events/s delivered",
                        {"sim_burst/rounds", "simulator_per_s"},
                        "16 host threads, a detached thread per event (worker's stack) doing "
                        "nothing, same rounds",
                        {"sim_burst/rounds", "floor_per_s"},
                        "/s",
                        {bench::Goal::kRatioAtLeast, 0.5},
                        "Each event's worker waits in the store's group commit for its row: "
                        "the store's commits, at the group size below, bound the burst."});
  bench::AddComparison({"numora-sim burst: rows per commit",
                        {"sim_burst/rounds", "rows_per_commit"},
                        "one row per commit",
                        {"sim_burst/rounds", "one"},
                        "",
                        {},
                        "Workers alive and waiting when the committing thread takes a group."});
}

}  // namespace

int main(int argc, char** argv) {
  Compare();
  return bench::Main(argc, argv);
}
