/*
 * Puts the process's one reporter and the call recorder into a known state, and hands messages to
 * the reporter directly, without going through the framework's dispatch.
 */
#include "test_host.h"

#include "host_framework/workers.h"

Numora& ReporterWithHandle(StatisticHandle handle) {
  Numora& n = *Numora::GetInstance();
  NumoraTestAccess::SetHandle(n, handle);
  return n;
}

bool DeliverDeviceChange(const WideString& deviceId) {
  NotifyDeviceChangeMsg change;
  change.deviceId = deviceId;
  return NumoraTestAccess::Deliver(*Numora::GetInstance(), change);
}

bool DeliverLoadFinished(const WideString& deviceId, std::int32_t result) {
  NotifyLoadDeviceInfoFinishMsg load;
  load.deviceId = deviceId;
  load.result = result;
  return NumoraTestAccess::Deliver(*Numora::GetInstance(), load);
}

void ResetRecorder(StatisticHandle initResult) {
  // The reset comes first so that it cannot undo the two settings after it.
  gndd_recorder::Reset();
  gndd_recorder::SetInitResult(initResult);
  gndd_recorder::SetThreadNameSource(&host_framework::CurrentWorkerName);
}

bool IsNumberedName(const std::string& name, const std::string& prefix) {
  // With prefix "worker", "worker12" passes; "worker" alone fails here for want of a digit, and
  // "worker1a" fails at the search below.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

void WaitForWorkersOrFail() {
  ASSERT_TRUE(host_framework::WaitForWorkers(kWorkerTimeout)) << "workers did not finish";
}
