// The host notifications the module subscribes to.
#pragma once

#include <cstdint>
#include <string>

#include "numora/host/message.h"
#include "numora/host/wide_text.h"

// The current phone changed.
class NotifyDeviceChangeMsg : public BaseMessage<NotifyDeviceChangeMsg> {
 public:
  std::int32_t changeKind = 0;  // the host's; not read by the module
  WideString deviceId;          // now current; may be empty
};

// A phone's information finished loading.
class NotifyLoadDeviceInfoFinishMsg : public BaseMessage<NotifyLoadDeviceInfoFinishMsg> {
 public:
  WideString deviceId;
  std::int32_t result = 0;  // 0: the load succeeded
};

// The login state changed.
class StateLogInMsg : public BaseMessage<StateLogInMsg> {
 public:
  std::int32_t state = 0;
  std::string firstText;
  std::string secondText;
};
