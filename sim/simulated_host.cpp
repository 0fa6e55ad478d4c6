#include "simulated_host.h"

#include "host_framework/workers.h"
#include "numora/host/utilities.h"
#include "player.h"

namespace numora_sim {

SimulatedHost::~SimulatedHost() { ShutDown(); }

Numora* SimulatedHost::Begin(const RunPaths& paths, const HostSettings& host,
                             const std::vector<Phone>& phones, std::string& error) {
  if (!ConfigureHost(paths, host, error)) return nullptr;
  cache_ = std::make_unique<PhoneCache>(phones);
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

RunNotes SimulatedHost::Notes() const {
  RunNotes notes;
  notes.libraryDiagnostics = diagnostics_.Lines();
  for (const std::u16string& line : hostLog_.Lines()) {
    notes.hostLog.push_back(CCodeOperation::UnicodeToUTF_8(line));
  }
  notes.debugOutput = debugOutput_.Texts();
  return notes;
}

}  // namespace numora_sim
