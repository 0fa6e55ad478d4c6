#include "player.h"

#include <unistd.h>

#include <cstdint>
#include <iomanip>

#include "gndd_store/store_reader.h"
#include "gndd_store/text_json.h"
#include "host_framework/workers.h"
#include "numora/host/notifications.h"
#include "numora/host/utilities.h"

namespace numora_sim {
namespace {

const char* Pointer(const Text& text) { return text ? text->c_str() : nullptr; }

std::string Narrow(const std::u16string& text) { return CCodeOperation::UnicodeToUTF_8(text); }

std::string DeviceText(const std::u16string& device) {
  return device.empty() ? "current phone" : Narrow(device);
}

std::string Shown(const Text& text) {
  return text && text->empty() ? "(empty)" : gndd_store::TextForDisplay(text);
}

std::string Times(int repeat) { return repeat == 1 ? "" : " x" + std::to_string(repeat); }

// A device record pointing into the scenario's texts.
DevInfoRecord RecordFrom(const HostRecord& given) {
  DevInfoRecord record{};
  record.imei = Pointer(given.imei);
  record.platformCode = given.platformCode;
  record.reserved1 = given.reserved1;
  record.detail13 = Pointer(given.detail13);
  record.detail2 = Pointer(given.detail2);
  record.detail20 = Pointer(given.detail20);
  record.detail5 = Pointer(given.detail5);
  record.detail5Again = Pointer(given.detail5Again);
  record.detail4 = Pointer(given.detail4);
  record.deviceFlag = given.deviceFlag;
  record.spareText = Pointer(given.spareText);
  record.macText = Pointer(given.macText);
  record.reserved2 = given.reserved2;
  return record;
}

}  // namespace

bool Player::Play(const Scenario& scenario) {
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    const std::string outcome = Perform(step.action);
    const bool settled = host_framework::WaitForWorkers(kWorkerTimeout);
    if (log_ != nullptr) {
      *log_ << "  " << std::setw(3) << i + 1 << "  " << std::left << std::setw(20) << step.kind
            << std::right << outcome << "\n";
    }
    if (!settled) {
      if (log_ != nullptr) *log_ << "error: the workers of step " << i + 1 << " did not finish\n";
      return false;
    }
  }
  return true;
}

std::string Player::Perform(const StepAction& action) {
  struct Visitor {
    Player& self;
    Numora& n;

    std::string operator()(const StartStep&) {
      const StatisticHandle before = self.SessionHandle();
      n.Start();
      const StatisticHandle after = self.SessionHandle();
      if (after != before && after != 0) return "library opened, handle " + std::to_string(after);
      return before != 0 ? "already open" : "the library refused to open (see diagnostics)";
    }
    std::string operator()(const StopStep&) {
      n.Stop();
      return "data file handed over (if open)";
    }
    std::string operator()(const DeviceChangeStep& s) {
      NotifyDeviceChangeMsg message;
      message.deviceId = s.device;
      message.Send();
      return s.device.empty() ? "no current phone" : Narrow(s.device);
    }
    std::string operator()(const LoadFinishedStep& s) {
      NotifyLoadDeviceInfoFinishMsg message;
      message.deviceId = s.device;
      message.result = s.result;
      message.Send();
      return Narrow(s.device) +
             (s.result == 0 ? " loaded" : " failed, result " + std::to_string(s.result));
    }
    std::string operator()(const LoginStep& s) {
      StateLogInMsg message;
      message.state = s.state;
      message.firstText = s.first;
      message.secondText = s.second;
      message.Send();
      return "state " + std::to_string(s.state);
    }
    std::string operator()(const FunctionStatisticStep& s) {
      for (int i = 0; i < s.repeat; ++i) {
        n.SendFunctionStatistic(Pointer(s.eventId), Pointer(s.eventCode), s.device);
      }
      return Shown(s.eventId) + " / " + Shown(s.eventCode) + " on " + DeviceText(s.device) +
             Times(s.repeat);
    }
    std::string operator()(const NumoraFuncStep& s) {
      const auto funcId = static_cast<StatisticFuncID>(s.funcId);
      for (int i = 0; i < s.repeat; ++i) {
        if (s.extra) {
          n.NumoraFunc(funcId, Pointer(s.eventCode), Pointer(*s.extra), s.device);
        } else {
          n.NumoraFunc(funcId, Pointer(s.eventCode), s.device);
        }
      }
      return std::to_string(s.funcId) + " / " + Shown(s.eventCode) + " on " + DeviceText(s.device) +
             Times(s.repeat);
    }
    std::string operator()(const EventProcStep& s) {
      for (int i = 0; i < s.repeat; ++i) {
        n.SendStatisticFuncEventProc(Pointer(s.eventId), Pointer(s.data), Pointer(s.eventCode),
                                     Pointer(s.extra), s.device);
      }
      return Shown(s.eventId) + " on " + DeviceText(s.device) + ", on the host's thread" +
             Times(s.repeat);
    }
    std::string operator()(const ForcePostStep& s) {
      if (s.sync) {
        n.ForcePostDataProc(s.value);
      } else {
        n.ForcePostData(s.value);
      }
      return "value " + std::to_string(s.value) +
             (s.sync ? ", on the host's thread" : ", on a worker");
    }
    std::string operator()(const PassThroughStep& s) {
      const StatisticHandle handle = s.handle ? *s.handle : self.SessionHandle();
      DevInfoRecord record{};
      if (s.record) record = RecordFrom(*s.record);
      n.SendDeviceEvent(reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle)),
                        s.record ? &record : nullptr);
      return "handle " + std::to_string(handle) + (s.handle ? "" : " (this run's session)") +
             (s.record ? ", the host's record" : ", no record");
    }
  };
  return std::visit(Visitor{*this, numora_}, action);
}

StatisticHandle Player::SessionHandle() const {
  std::string ignored;
  const auto reader = gndd_store::StoreReader::Open(dataDir_, ignored);
  if (!reader) return 0;
  StatisticHandle handle = 0;
  for (const auto& session : reader->Sessions()) {
    if (session.processId == ::getpid()) handle = session.handle;
  }
  return handle;
}

}  // namespace numora_sim
