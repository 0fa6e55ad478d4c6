// Many events from several host threads, timed until every event thread has returned from
// the statistics library. Host threads pace themselves: while `liveCap` event threads are
// alive they wait, so a burst never holds more threads than the machine can give.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace bench {

// One way of turning an event into a library call on a thread of its own.
class EventPath {
 public:
  virtual ~EventPath() = default;
  virtual void Send() = 0;
  // Event threads alive now, and the most alive at once since ResetPeak.
  virtual std::size_t Live() = 0;
  virtual std::size_t PeakLive() = 0;
  virtual void ResetPeak() = 0;
  // Waits until every event thread has finished; false on timeout.
  virtual bool WaitIdle(std::chrono::milliseconds timeout) = 0;
};

struct BurstOptions {
  int hostThreads = 1;
  std::uint64_t events = 0;
  std::size_t liveCap = 256;
  // Library calls that have returned, to check that none was lost; null: not checked.
  std::function<std::uint64_t()> delivered;
};

struct BurstResult {
  bool completed = false;  // false: the library did not see every event in time
  double seconds = 0;      // from the first event sent to the last library call returned
  std::size_t peakLive = 0;
  std::size_t peakThreadsSeen = 0;  // the process's threads, sampled every few ms
  double residentBeforeMiB = 0;
  double peakResidentMiB = 0;
  double residentAfterMiB = 0;  // once every event thread has finished
};

BurstResult RunBurst(EventPath& path, const BurstOptions& options);

// Event threads started straight from the host thread: std::thread with its default stack,
// or (stackBytes > 0) a detached pthread with that stack. Each makes the same library call
// the reporter's worker makes, or (callLibrary false) nothing at all: the floor of a thread
// per event.
class BareThreadPath : public EventPath {
 public:
  explicit BareThreadPath(std::size_t stackBytes = 0, bool callLibrary = true)
      : stackBytes_(stackBytes), callLibrary_(callLibrary) {}
  void Send() override;
  std::size_t Live() override;
  std::size_t PeakLive() override;
  void ResetPeak() override;
  bool WaitIdle(std::chrono::milliseconds timeout) override;

 private:
  std::size_t stackBytes_;
  bool callLibrary_;
};

// The reporter's own path: SendFunctionStatistic with an empty device ID.
class ReporterPath : public EventPath {
 public:
  void Send() override;
  std::size_t Live() override;
  std::size_t PeakLive() override;
  void ResetPeak() override;
  bool WaitIdle(std::chrono::milliseconds timeout) override;
};

}  // namespace bench
