// A scenario: the host's settings, the phones its device cache knows, and the timeline of
// steps the simulated host performs. Loaded from JSON by scenario_loader.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gndd_store/records.h"
#include "numora/host/wide_text.h"
#include "scenario/source_position.h"

namespace numora_sim {

using gndd_store::Text;  // nullopt: the call passes null

struct HostSettings {
  std::string channel;                        // configuration's channel; empty: registry
  std::optional<WideString> registryChannel;  // HKLM ...\Service "ChannelID"
  bool is64 = true;
  int initParam = 0;
  WideString initExtra;
  std::optional<std::string> appKey;    // the configured key when not given
  std::optional<std::string> dataFile;  // content of ubdg.log; nullopt: no file
  bool debugOutput = false;             // puts the "log.dll" marker in place
};

struct Phone {
  WideString id;
  std::string label;
  bool inCache = true;  // false: the device cache holds nothing for it
  std::int32_t osType = 0;
  std::uint32_t platform = 0;
  std::map<int, WideString> details;  // detail number (0..32) to text
  WideString wifiMac;
  std::uint8_t flag0 = 1;
  std::uint8_t flag2 = 1;
};

// A device record the host hands straight to the library.
using HostRecord = devinfo::Values<Text>;

struct StartStep {};
struct StopStep {};
struct DeviceChangeStep {
  WideString device;
};
struct LoadFinishedStep {
  WideString device;
  std::int32_t result = 0;
};
struct LoginStep {
  std::int32_t state = 0;
  std::string first, second;
};
// SendFunctionStatistic(event, code, device)
struct FunctionStatisticStep {
  Text eventId, eventCode;
  WideString device;
  int repeat = 1;
};
// NumoraFunc(func, code, device), or with `extra` the four-argument form.
struct NumoraFuncStep {
  std::int32_t funcId = 0;
  Text eventCode;
  std::optional<Text> extra;  // engaged: the four-argument overload
  WideString device;
  int repeat = 1;
};
// SendStatisticFuncEventProc, synchronously on the host's thread.
struct EventProcStep {
  Text eventId, data, eventCode, extra;
  WideString device;
  int repeat = 1;
};
struct ForcePostStep {
  int value = 0;
  bool sync = false;  // ForcePostDataProc instead of ForcePostData
};
// SendDeviceEvent(handle, record): the session's handle, or a number of the host's own.
struct PassThroughStep {
  std::optional<std::uint32_t> handle;  // nullopt: the handle of this run's session
  std::optional<HostRecord> record;     // nullopt: a null record
};

using StepAction = std::variant<StartStep, StopStep, DeviceChangeStep, LoadFinishedStep, LoginStep,
                                FunctionStatisticStep, NumoraFuncStep, EventProcStep, ForcePostStep,
                                PassThroughStep>;

struct Step {
  std::string kind;  // the step's "do"
  std::string note;  // the step's "note", shown with its outcome
  SourcePosition at;
  StepAction action;
};

struct Scenario {
  std::string name;
  std::string description;
  HostSettings host;
  std::vector<Phone> phones;
  std::vector<Step> steps;
};

}  // namespace numora_sim
