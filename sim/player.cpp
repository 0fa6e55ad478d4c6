/*
 * Carries out a scenario's steps in order, as calls on the library or messages sent, and collects
 * an outcome for each step that finishes. Marks of the store and the logs are taken before a step
 * and compared only after its workers are done, so that what they write counts for the step that
 * started them. Texts are handed over as pointers into the scenario, which must stay alive and
 * unchanged meanwhile.
 */
#include "player.h"

#include <cstdint>
#include <cstdio>

#include "host_framework/workers.h"
#include "numora/host/notifications.h"

namespace numora_sim {
namespace {

// An absent text becomes null and an empty one a pointer to "", so the two stay distinct for the
// library.
const char* Pointer(const Text& text) { return text ? text->c_str() : nullptr; }

// A device record pointing into the scenario's texts.
DevInfoRecord RecordFrom(const HostRecord& given) {
  DevInfoRecord record{};
  devinfo::ForEachSlot(
      [](const devinfo::Slot&, const char*& slot, const Text& text) { slot = Pointer(text); },
      devinfo::kCopySlot, record, given);
  return record;
}

}  // namespace

bool Player::Play(const Scenario& scenario) {
  StoreMark mark = store_.Mark();
  storeAtStart_ = mark;
  logsAtStart_ = host_.MarkLogs();
  // A scenario without steps thus ends with equal marks.
  logsAtEnd_ = logsAtStart_;
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    const SimulatedHost::LogMark logs = host_.MarkLogs();
    Perform(step.action);
    if (!host_framework::WaitForWorkers(kWorkerTimeout)) {
      std::fprintf(stderr,
                   "numora-sim: the workers of step %zu (%s) did not finish within %lld s\n", i + 1,
                   step.kind.c_str(), static_cast<long long>(kWorkerTimeout.count()));
      // The step that timed out gets no outcome, and logsAtEnd_ stays where the step before left
      // it.
      return false;
    }
    const StoreChange change = store_.Since(mark);
    outcomes_.push_back(
        describer_.Describe(i + 1, step, change, host_.LogsSince(logs), store_.SessionHandle()));
    logsAtEnd_ = host_.MarkLogs();
    if (log_ != nullptr) PrintStep(outcomes_.back(), *log_);
  }
  return true;
}

void Player::Perform(const StepAction& action) {
  struct Visitor {
    Player& self;
    Numora& n;

    void operator()(const StartStep&) { n.Start(); }
    void operator()(const StopStep&) { n.Stop(); }
    void operator()(const DeviceChangeStep& s) {
      NotifyDeviceChangeMsg message;
      message.deviceId = s.device;
      message.Send();
    }
    void operator()(const LoadFinishedStep& s) {
      NotifyLoadDeviceInfoFinishMsg message;
      message.deviceId = s.device;
      message.result = s.result;
      message.Send();
    }
    void operator()(const LoginStep& s) {
      StateLogInMsg message;
      message.state = s.state;
      message.firstText = s.first;
      message.secondText = s.second;
      message.Send();
    }
    void operator()(const FunctionStatisticStep& s) {
      for (int i = 0; i < s.repeat; ++i) {
        n.SendFunctionStatistic(Pointer(s.eventId), Pointer(s.eventCode), s.device);
      }
    }
    void operator()(const NumoraFuncStep& s) {
      const auto funcId = static_cast<StatisticFuncID>(s.funcId);
      for (int i = 0; i < s.repeat; ++i) {
        // Two levels of absence: without `extra` the shorter overload is called; with an `extra`
        // that holds no text the longer one gets null.
        if (s.extra) {
          n.NumoraFunc(funcId, Pointer(s.eventCode), Pointer(*s.extra), s.device);
        } else {
          n.NumoraFunc(funcId, Pointer(s.eventCode), s.device);
        }
      }
    }
    void operator()(const EventProcStep& s) {
      for (int i = 0; i < s.repeat; ++i) {
        n.SendStatisticFuncEventProc(Pointer(s.eventId), Pointer(s.data), Pointer(s.eventCode),
                                     Pointer(s.extra), s.device);
      }
    }
    void operator()(const ForcePostStep& s) {
      if (s.sync) {
        n.ForcePostDataProc(s.value);
      } else {
        n.ForcePostData(s.value);
      }
    }
    void operator()(const PassThroughStep& s) {
      // The session's handle is looked up when the step is played, not when the scenario is read;
      // a given handle of 0 is passed on as 0.
      const StatisticHandle handle = s.handle ? *s.handle : self.store_.SessionHandle();
      DevInfoRecord record{};
      if (s.record) record = RecordFrom(*s.record);
      n.SendDeviceEvent(reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle)),
                        s.record ? &record : nullptr);
    }
  };
  std::visit(Visitor{*this, numora_}, action);
}

}  // namespace numora_sim
