/*
 * Prepares the host's settings and device cache before the module is created, then serves the
 * captured logs as slices for a step or as notes for the whole run. A caller takes a mark before a
 * step and hands it to LogsSince afterwards. The mark is only a pair of line counts, so taking one
 * changes nothing and several can be in use together.
 */
#include "host/simulated_host.h"

#include "host_framework/workers.h"
#include "numora/host/utilities.h"

namespace numora_sim {

// After an explicit ShutDown, or a Begin that failed before the cache was made, the reset finds an
// empty pointer and does nothing.
SimulatedHost::~SimulatedHost() { ShutDown(); }

Numora* SimulatedHost::Begin(const RunPaths& paths, const HostSettings& host,
                             const std::vector<Phone>& phones, std::string& error) {
  if (!ConfigureHost(paths, host, error)) return nullptr;
  cache_ = MakePhoneCache(phones);
  // Created after the working directory is in place: it reads its debug marker from there.
  Numora* numora = Numora::GetInstance();
  if (numora == nullptr) error = "Numora::GetInstance returned null";
  return numora;
}

bool SimulatedHost::ShutDown() {
  const bool finished = host_framework::WaitForWorkers(kWorkerTimeout);
  if (finished) cache_.reset();  // a worker still running might yet query it
  return finished;
}

SimulatedHost::LogMark SimulatedHost::MarkLogs() const {
  return LogMark{diagnostics_.Count(), hostLog_.Lines().size()};
}

StepLog SimulatedHost::LogsSince(const LogMark& mark) const {
  StepLog log;
  log.libraryDiagnostics = diagnostics_.Lines(mark.diagnostics, kMaxLinesPerStep);
  // With a mark of 10 and 3 lines returned, shown is 13; a count of 15 then reports 2 more.
  const std::size_t shown = mark.diagnostics + log.libraryDiagnostics.size();
  const std::size_t count = diagnostics_.Count();  // after the lines: never fewer than shown
  log.moreDiagnostics = count > shown ? count - shown : 0;
  const auto lines = hostLog_.Lines();
  for (std::size_t i = mark.hostLog; i < lines.size(); ++i) {
    log.hostLog.push_back(CCodeOperation::UnicodeToUTF_8(lines[i]));
  }
  return log;
}

RunNotes SimulatedHost::Notes() const {
  RunNotes notes;
  notes.libraryDiagnostics = diagnostics_.Lines();
  notes.moreDiagnostics = diagnostics_.Count() - notes.libraryDiagnostics.size();
  for (const WideString& line : hostLog_.Lines()) {
    notes.hostLog.push_back(CCodeOperation::UnicodeToUTF_8(line));
  }
  notes.debugOutput = debugOutput_.Texts();
  return notes;
}

}  // namespace numora_sim
